#!/usr/bin/env bash
# The trend call beside the page-1 listing, with wrk (Debian's package): one
# material over 365 days (trend.lua) and page 1 of the supply posts
# (page1.lua), in turns within each of ROUNDS rounds, at CONNECTIONS (default
# 8), on a store seeded with POSTS posts (default 1,000,000) and their
# history. STORE=sqlite (default) or STORE=postgresql (a throwaway cluster
# on a free loopback port, removed afterwards). Loopback only.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "${TEVRIN_BUILD_DIR:-$ROOT/build}" && pwd)"
POSTS="${POSTS:-1000000}"
CONNECTIONS="${CONNECTIONS:-8}"
SECONDS_EACH="${SECONDS_EACH:-6}"
ROUNDS="${ROUNDS:-3}"
STORE="${STORE:-sqlite}"
KEY="5A3F9C2E7B1D4068"
export TEVRIN_ACCESS_KEY="$KEY"

TMP="$(mktemp -d "${TMPDIR:-/tmp}/tevrin-trend-XXXXXX")"
SERVER=""
PGBIN=""
AS=()
stop_server() {
  if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; SERVER=""; fi
}
cleanup() {
  stop_server
  if [ -n "$PGBIN" ] && [ -f "$TMP/data/postmaster.pid" ]; then
    "${AS[@]}" "$PGBIN/pg_ctl" -D "$TMP/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT

if [ "$STORE" = postgresql ]; then
  for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$d/initdb" ]; then PGBIN="$d"; break; fi
  done
  [ -n "$PGBIN" ] || { echo "PostgreSQL's initdb is not installed" >&2; exit 1; }
  cd "$TMP"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$TMP"; AS=(runuser -u postgres --); fi
  PASSWORD="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  printf '%s\n' "$PASSWORD" >"$TMP/pwfile"
  chmod 600 "$TMP/pwfile"
  [ ${#AS[@]} -eq 0 ] || chown postgres "$TMP/pwfile"
  "${AS[@]}" "$PGBIN/initdb" -D "$TMP/data" -U tevrin --pwfile="$TMP/pwfile" --auth=scram-sha-256 -E UTF8 \
    --locale=C.UTF-8 >"$TMP/initdb.log" 2>&1 || { cat "$TMP/initdb.log" >&2; exit 1; }
  PGPORT=""
  for _ in $(seq 1 20); do
    p=$((20000 + RANDOM % 12000))
    if "${AS[@]}" "$PGBIN/pg_ctl" -D "$TMP/data" -l "$TMP/pg.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $p -k $TMP -c fsync=off -c synchronous_commit=off" start >/dev/null; then
      PGPORT="$p"; break
    fi
  done
  [ -n "$PGPORT" ] || { cat "$TMP/pg.log" >&2; exit 1; }
  DATABASE="postgresql://tevrin:$PASSWORD@127.0.0.1:$PGPORT/postgres"
else
  DATABASE="sqlite:$TMP/bench.db"
fi

start_server() {  # seed
  : >"$TMP/server.log"
  "$BUILD/server/tevrin-server" --listen "127.0.0.1:0" --database "$DATABASE" --access-key "$KEY" --seed "$1" \
    --quiet >"$TMP/server.log" 2>&1 &
  SERVER=$!
  for _ in $(seq 1 6000); do
    grep -q serving "$TMP/server.log" && break
    kill -0 $SERVER 2>/dev/null || { cat "$TMP/server.log"; exit 1; }
    sleep 0.1
  done
  PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$TMP/server.log" | head -1)"
  [ -n "$PORT" ] || { cat "$TMP/server.log"; exit 1; }
}

seeded=$(date +%s)
start_server "$POSTS"
echo "store: $STORE, $POSTS posts and their history seeded in $(( $(date +%s) - seeded )) s"
t=$(( CONNECTIONS < 4 ? CONNECTIONS : 4 ))
echo "round route    conns   requests/s  p50       p99"
for R in $(seq 1 "$ROUNDS"); do
  for route in listing trend; do
    script="$ROOT/bench/server/page1.lua"
    [ "$route" = trend ] && script="$ROOT/bench/server/trend.lua"
    wrk -t"$t" -c"$CONNECTIONS" -d"${SECONDS_EACH}s" --latency -s "$script" "http://127.0.0.1:$PORT/" >"$TMP/wrk.out"
    rps="$(awk '/Requests\/sec/ {print $2}' "$TMP/wrk.out")"
    p50="$(awk '$1 == "50%" {print $2}' "$TMP/wrk.out")"
    p99="$(awk '$1 == "99%" {print $2}' "$TMP/wrk.out")"
    errs="$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' "$TMP/wrk.out")"
    printf '%-5s %-8s %-6s %11s  %-9s %-9s %s\n' "$R" "$route" "$CONNECTIONS" "$rps" "$p50" "$p99" "$errs"
  done
done
