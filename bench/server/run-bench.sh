#!/usr/bin/env bash
# The reference server's load figures: a fresh SQLite store seeded with
# 100,000 posts, one server process, then bounded runs of the load client
# against the trivial route and the listing in the same server, and inserts
# from concurrent writers. Loopback only; everything stops by itself.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
POSTS="${POSTS:-100000}"
REQUESTS="${REQUESTS:-20000}"
CONNECTIONS="${CONNECTIONS:-8}"
WRITERS="${WRITERS:-8}"
INSERTS="${INSERTS:-4000}"

TMP="$(mktemp -d)"
# Port 0: the server picks a free one and names it in its start line.
"$BUILD/server/tevrin-server" --listen "127.0.0.1:0" --database "sqlite:$TMP/bench.db" \
  --seed "$POSTS" --quiet >"$TMP/server.log" 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; wait $SERVER 2>/dev/null; rm -rf "$TMP"' EXIT
for _ in $(seq 1 600); do
  grep -q serving "$TMP/server.log" && break
  kill -0 $SERVER 2>/dev/null || { cat "$TMP/server.log"; exit 1; }
  sleep 0.1
done
PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$TMP/server.log" | head -1)"
[ -n "$PORT" ] || { cat "$TMP/server.log"; exit 1; }
LOAD="$BUILD/bench/server/tevrin-server-load"
"$LOAD" --port "$PORT" --mode health --requests "$REQUESTS" --connections "$CONNECTIONS"
"$LOAD" --port "$PORT" --mode list --requests "$REQUESTS" --connections "$CONNECTIONS"
"$LOAD" --port "$PORT" --mode health --requests "$REQUESTS" --connections "$CONNECTIONS"
"$LOAD" --port "$PORT" --mode insert --requests "$INSERTS" --connections "$WRITERS"
