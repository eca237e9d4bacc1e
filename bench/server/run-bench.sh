#!/usr/bin/env bash
# The reference server's load figures. For each store size (POSTS_LIST,
# default 10,000 and 100,000 current posts): a fresh SQLite store seeded
# with that many posts, one server process, then bounded runs of the load
# client against the trivial route and the listing in the same server, at
# each connection count (CONNECTIONS_LIST, default 1 and 8): page 1 by
# urgency and newest first, page 6,000, and by name (a two-character name
# and a three-character one). Then inserts from concurrent writers.
# Loopback only; everything stops by itself.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
POSTS_LIST="${POSTS_LIST:-10000 100000}"
CONNECTIONS_LIST="${CONNECTIONS_LIST:-1 8}"
REQUESTS="${REQUESTS:-100000}"
SECONDS_EACH="${SECONDS_EACH:-5}"
WRITERS="${WRITERS:-8}"
INSERTS="${INSERTS:-4000}"
LOAD="$BUILD/bench/server/tevrin-server-load"

TMP="$(mktemp -d)"
SERVER=""
stop_server() {
  if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; SERVER=""; fi
}
trap 'stop_server; rm -rf "$TMP"' EXIT

start_server() {  # $1: posts to seed, $2: store file
  : >"$TMP/server.log"
  # Port 0: the server picks a free one and names it in its start line.
  "$BUILD/server/tevrin-server" --listen "127.0.0.1:0" --database "sqlite:$2" \
    --seed "$1" --quiet >"$TMP/server.log" 2>&1 &
  SERVER=$!
  for _ in $(seq 1 1200); do
    grep -q serving "$TMP/server.log" && break
    kill -0 $SERVER 2>/dev/null || { cat "$TMP/server.log"; exit 1; }
    sleep 0.1
  done
  PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$TMP/server.log" | head -1)"
  [ -n "$PORT" ] || { cat "$TMP/server.log"; exit 1; }
}

run() {  # label, then load client options
  local label="$1"; shift
  printf '%-8s %-6s %-26s ' "$POSTS" "$C" "$label"
  "$LOAD" --port "$PORT" --requests "$REQUESTS" --connections "$C" --seconds "$SECONDS_EACH" "$@" |
    sed -n 's/.*requests, .* s, \([0-9]*\) req\/s, p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms.*errors \([0-9]*\).*/\1 req\/s  p50 \2 ms  p99 \3 ms  errors \4/p'
}

echo "posts    conns  request                    figures"
for POSTS in $POSTS_LIST; do
  start_server "$POSTS" "$TMP/bench-$POSTS.db"
  for C in $CONNECTIONS_LIST; do
    run "GET /healthz" --mode health
    run "page 1, urgency" --mode listing --order 2 --page 1
    run "page 1, newest first" --mode listing --order 1 --page 1
    run "page 6000, urgency" --mode listing --order 2 --page 6000
    run "name 当归, page 1" --mode listing --order 2 --name 当归
    run "name 金银花, page 1" --mode listing --order 2 --name 金银花
    run "GET /healthz again" --mode health
  done
  stop_server
done

POSTS="${POSTS_LIST##* }"
start_server 0 "$TMP/bench-$POSTS.db"
"$LOAD" --port "$PORT" --mode insert --requests "$INSERTS" --connections "$WRITERS"
