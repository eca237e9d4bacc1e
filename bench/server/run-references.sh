#!/usr/bin/env bash
# tevrin-server's listing beside the references, in one run: nginx serving
# the same page 1 as a static file (the most an HTTP server answers on this
# machine), the pre-forked Python server (yardstick.py) and a Node.js
# cluster with better-sqlite3 (node-server.js), all on copies of one SQLite
# store of POSTS posts, page 1 at each of CONNECTIONS_LIST (default 8 and
# 64), ROUNDS rounds in turns; then every ratio. SERVERS="label=binary ..."
# measures several builds of tevrin-server in the same turns. The Node server's module is
# installed with npm into the build folder the first time.
#   cmake --build build --target tevrin-server && bash bench/server/run-references.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"
POSTS="${POSTS:-10000}"
CONNECTIONS_LIST="${CONNECTIONS_LIST:-8 64}"
SECONDS_EACH="${SECONDS_EACH:-6}"
ROUNDS="${ROUNDS:-2}"
PROCESSES="${PROCESSES:-8}"
NODE_DIR="$BUILD/bench-node"
SERVERS="${SERVERS:-tevrin=$TEVRIN}"
LABELS=""
for s in $SERVERS; do LABELS+="${s%%=*} "; done

if [ ! -d "$NODE_DIR/node_modules/better-sqlite3" ]; then
  mkdir -p "$NODE_DIR"
  echo '{ "name": "tevrin-bench-node", "private": true, "dependencies": { "better-sqlite3": "^12.0.0" } }' \
    >"$NODE_DIR/package.json"
  (cd "$NODE_DIR" && npm install --no-audit --no-fund >/dev/null)
fi

# The store is made by the first server (an older build refuses a newer
# schema; a newer one migrates its copy).
FIRST="${SERVERS%% *}"
TEVRIN="${FIRST#*=}" sqlite_store "$POSTS" "$TMP/seed.db"
fresh() { rm -f "$TMP"/run.db*; cp "$TMP/seed.db" "$TMP/run.db"; }

# Page 1 as tevrin-server answers it: nginx's file, and what the others
# must answer byte for byte.
fresh
TEVRIN="${FIRST#*=}" start_tevrin "$TMP/tevrin.log" "sqlite:$TMP/run.db"
python3 "$ROOT/bench/server/yardstick.py" --print-page1 "$PORT" >"$TMP/page1.json"
stop_pid "$SERVER"

start_server() {  # label
  local s
  fresh
  case "$1" in
    nginx | python | node) ;;
    *)
      for s in $SERVERS; do if [ "${s%%=*}" = "$1" ]; then TEVRIN="${s#*=}"; fi; done
      start_tevrin "$TMP/tevrin.log" "sqlite:$TMP/run.db" ;;
  esac
  case "$1" in
    nginx)
      start_nginx "server { listen 127.0.0.1:@PORT@ reuseport; keepalive_requests 1000000;
        location = /AjaxServices/DuzuVavGetInformation.ashx {
          default_type 'application/json; charset=utf-8'; alias $TMP/page1.json; error_page 405 =200 \$uri; } }" ;;
    python)
      python3 "$ROOT/bench/server/yardstick.py" --port 0 --database "$TMP/run.db" --access-key "$KEY" \
        --processes "$PROCESSES" >"$TMP/python.log" 2>&1 &
      SERVER=$!; PIDS+=("$SERVER"); wait_port "$TMP/python.log" "$SERVER" ;;
    node)
      NODE_PATH="$NODE_DIR/node_modules" node "$ROOT/bench/server/node-server.js" --port 0 --database "$TMP/run.db" \
        --access-key "$KEY" --processes "$PROCESSES" >"$TMP/node.log" 2>&1 &
      SERVER=$!; PIDS+=("$SERVER"); wait_port "$TMP/node.log" "$SERVER" ;;
  esac
}

for s in nginx python node; do
  start_server "$s"
  python3 "$ROOT/bench/server/yardstick.py" --print-page1 "$PORT" >"$TMP/other.json"
  stop_pid "$SERVER"
  cmp -s "$TMP/page1.json" "$TMP/other.json" || { echo "$s answers another page 1" >&2; exit 1; }
done
echo "page 1: $(wc -c <"$TMP/page1.json") bytes, the same from all four; load average $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A rps p99
echo "round server  conns  figures"
for R in $(seq 1 "$ROUNDS"); do
  for s in $LABELS nginx python node; do
    start_server "$s"
    for C in $CONNECTIONS_LIST; do
      printf '%-5s %-7s %-5s ' "$R" "$s" "$C"
      wrk_run "$C" "$SECONDS_EACH"
      rps[$R,$s,$C]="$RPS"; p99[$R,$s,$C]="$P99"
    done
    stop_pid "$SERVER"
  done
done

echo
for l in $LABELS; do
  echo "$l: round conns  /nginx  p99 /nginx  /python  /node"
  for R in $(seq 1 "$ROUNDS"); do
    for C in $CONNECTIONS_LIST; do
      printf '%-8s %-5s %-6s %6s  %10s  %7s  %5s\n' "$l" "$R" "$C" \
        "$(ratio "${rps[$R,$l,$C]}" "${rps[$R,nginx,$C]}")" "$(ratio "${p99[$R,$l,$C]}" "${p99[$R,nginx,$C]}")" \
        "$(ratio "${rps[$R,$l,$C]}" "${rps[$R,python,$C]}")" "$(ratio "${rps[$R,$l,$C]}" "${rps[$R,node,$C]}")"
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
