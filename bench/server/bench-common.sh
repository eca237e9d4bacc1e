# Shared by the scale and reference benches (sourced, not run): a temporary
# folder, servers started on free loopback ports and stopped at exit, stores
# of any size built in bulk, a throwaway PostgreSQL cluster, and wrk runs
# that report throughput and the tail.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
TEVRIN="${TEVRIN:-$BUILD/server/tevrin-server}"
KEY="5A3F9C2E7B1D4068"
export TEVRIN_ACCESS_KEY="$KEY"
# The content digest of query.lua's insert (当归, 统货, 岷县).
INSERT_KEY="$(printf '%s' "当归统货岷县" | md5sum | awk '{print toupper($1)}')"
export INSERT_KEY

TMP="$(mktemp -d)"
PIDS=()
PGBIN=""
PGDATA_DIR=""
AS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "$PGDATA_DIR" ] && [ -f "$PGDATA_DIR/postmaster.pid" ]; then
    "${AS[@]}" "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT

stop_pid() {  # pid
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=() p
  for p in "${PIDS[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  PIDS=("${kept[@]}")
}

# Starts tevrin-server on a free port: start_tevrin LOG DATABASE [options...];
# sets SERVER (its pid) and PORT. TASKSET="taskset -c 0,1" pins it.
start_tevrin() {
  local log="$1" db="$2"; shift 2
  : >"$log"
  ${TASKSET:-} "$TEVRIN" --listen "127.0.0.1:0" --database "$db" --access-key "$KEY" --quiet "$@" >"$log" 2>&1 &
  SERVER=$!
  PIDS+=("$SERVER")
  for _ in $(seq 1 6000); do
    grep -q serving "$log" && break
    kill -0 "$SERVER" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
  PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log" | head -1)"
  [ -n "$PORT" ] || { cat "$log"; exit 1; }
}

# Waits for a server's start line in LOG (the yardsticks name their port so).
wait_port() {  # log pid
  for _ in $(seq 1 300); do
    grep -q serving "$1" && break
    kill -0 "$2" 2>/dev/null || { cat "$1"; exit 1; }
    sleep 0.1
  done
  PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$1" | head -1)"
  [ -n "$PORT" ] || { cat "$1"; exit 1; }
}

free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}

# The columns a copied post keeps.
POST_COLUMNS="kind, name, standard, origin, quantity, unit, price, province, contact, mobile, telephone, address, company, deadline"

# A SQLite store of N current posts: the server seeds up to 10,000, then
# copies of them fill it up (each copy a little older, so the orders and the
# expiries interleave). sqlite_store N FILE
sqlite_store() {
  local n="$1" file="$2" seed=$(( $1 < 10000 ? $1 : 10000 ))
  start_tevrin "$TMP/seed.log" "sqlite:$file" --seed "$seed"
  stop_pid "$SERVER"
  if [ "$n" -gt "$seed" ]; then
    local copies=$(( (n + seed - 1) / seed - 1 ))
    sqlite3 "$file" "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;
      WITH RECURSIVE c(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM c WHERE g < $copies)
      INSERT INTO posts ($POST_COLUMNS, posttime, expires_at)
        SELECT $POST_COLUMNS, posttime - g * 37, expires_at - g * 37 FROM c, posts WHERE id <= $seed
        LIMIT $((n - seed));
      ANALYZE;" >/dev/null
  fi
  sqlite3 "$file" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
}

# A throwaway PostgreSQL cluster with pg_stat_statements, durable as a
# deployment runs it (fsync and synchronous_commit on). Sets PG_BASE
# ("postgresql://tevrin:PASSWORD@127.0.0.1:PORT/").
start_pg() {
  for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$d/initdb" ]; then PGBIN="$d"; break; fi
  done
  [ -n "$PGBIN" ] || { echo "PostgreSQL's initdb is not installed" >&2; exit 1; }
  local dir="$TMP/pg"
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$TMP" "$dir"; chmod 755 "$TMP"; AS=(runuser -u postgres --); fi
  PG_PASSWORD="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  printf '%s\n' "$PG_PASSWORD" >"$dir/pwfile"
  [ ${#AS[@]} -eq 0 ] || chown postgres "$dir/pwfile"
  "${AS[@]}" "$PGBIN/initdb" -D "$dir/data" -U tevrin --pwfile="$dir/pwfile" --auth=scram-sha-256 -E UTF8 \
    --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  PGDATA_DIR="$dir/data"
  local p
  for _ in 1 2 3 4 5; do
    p="$(free_port)"
    if "${AS[@]}" "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $p -k $dir -c max_connections=500 -c shared_buffers=512MB \
          -c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track=all" start >/dev/null; then
      PG_PORT="$p"; break
    fi
  done
  [ -n "${PG_PORT:-}" ] || { cat "$dir/server.log" >&2; exit 1; }
  PG_BASE="postgresql://tevrin:$PG_PASSWORD@127.0.0.1:$PG_PORT/"
  export PGPASSWORD="$PG_PASSWORD"
}

pg_sql() {  # database, SQL
  PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$PG_PORT" -U tevrin -d "$1" -v ON_ERROR_STOP=1 -At -c "$2"
}

# A PostgreSQL database NAME of N current posts, built like sqlite_store.
pg_store() {
  local n="$1" name="$2" seed=$(( $1 < 10000 ? $1 : 10000 ))
  pg_sql postgres "CREATE DATABASE $name" >/dev/null
  start_tevrin "$TMP/seed.log" "$PG_BASE$name" --seed "$seed"
  stop_pid "$SERVER"
  if [ "$n" -gt "$seed" ]; then
    local copies=$(( (n + seed - 1) / seed - 1 ))
    pg_sql "$name" "DROP INDEX posts_name_trgm" >/dev/null
    pg_sql "$name" "INSERT INTO posts ($POST_COLUMNS, posttime, expires_at)
        SELECT $POST_COLUMNS, posttime - g * 37, expires_at - g * 37
        FROM generate_series(1, $copies) g CROSS JOIN (SELECT * FROM posts WHERE id <= $seed) p
        ORDER BY g, id LIMIT $((n - seed))" >/dev/null
    pg_sql "$name" "CREATE INDEX posts_name_trgm ON posts USING gin (name gin_trgm_ops)" >/dev/null
  fi
  pg_sql "$name" "CREATE EXTENSION IF NOT EXISTS pg_stat_statements" >/dev/null
  pg_sql "$name" "VACUUM ANALYZE" >/dev/null
}

# One wrk run against PORT with query.lua: wrk_run CONNECTIONS SECONDS
# [VAR=value...] (QUERY_NAME, QUERY_PAGE, INSERT_EVERY, ...). Sets RPS, P50,
# P99, P999, MAX (ms) and ERRS, and prints them on one line.
wrk_run() {
  local c="$1" s="$2"; shift 2
  local t=$(( c < 4 ? c : 4 ))
  env "$@" wrk -t"$t" -c"$c" -d"${s}s" -s "$ROOT/bench/server/query.lua" "http://127.0.0.1:$PORT/" >"$TMP/wrk.out" 2>&1
  RPS="$(awk '/Requests\/sec/ {printf "%d", $2}' "$TMP/wrk.out")"
  read -r P50 P99 P999 MAX < <(awk '$1 == "tail" {print $3, $5, $7, $9}' "$TMP/wrk.out")
  ERRS="$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' "$TMP/wrk.out")"
  printf '%9s req/s  p50 %7s  p99 %7s  p99.9 %7s  max %8s ms  %s\n' "$RPS" "$P50" "$P99" "$P999" "$MAX" "$ERRS"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

# nginx with a server block of ours (its body, with @PORT@ for the port):
# start_nginx BODY [worker processes]; sets SERVER and PORT.
start_nginx() {
  local dir="$TMP/nginx-$RANDOM"
  mkdir -p "$dir/logs"
  PORT="$(free_port)"
  local user=""
  [ "$(id -u)" -ne 0 ] || user="user root;"
  cat >"$dir/nginx.conf" <<CONF
$user
worker_processes ${2:-auto};
daemon off;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/body; proxy_temp_path $dir/proxy; fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi; scgi_temp_path $dir/scgi;
  ${1//@PORT@/$PORT}
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" &
  SERVER=$!
  PIDS+=("$SERVER")
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && return 0
    kill -0 "$SERVER" 2>/dev/null || { cat "$dir/logs/error.log"; exit 1; }
    sleep 0.1
  done
  cat "$dir/logs/error.log"; exit 1
}
