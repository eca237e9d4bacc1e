#!/usr/bin/env bash
# The listing's p99 during a login flood, next to the listing alone: a fresh
# SQLite store seeded with POSTS posts, the server at its default hashing
# limits (and, for comparison, with hashing limits as wide as the machine),
# passwords at the interactive cost. Loopback only; everything stops by itself.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
POSTS="${POSTS:-10000}"
REQUESTS="${REQUESTS:-4000}"
CONNECTIONS="${CONNECTIONS:-8}"
FLOODERS="${FLOODERS:-32}"
SERVER_BINARY="${SERVER_BINARY:-$BUILD/server/tevrin-server}"
KEY="5A3F9C2E7B1D4068"
CORES="$(nproc)"

TMP="$(mktemp -d)"
SERVER=""
trap '[ -n "$SERVER" ] && kill $SERVER 2>/dev/null; wait 2>/dev/null; rm -rf "$TMP"' EXIT

run() {  # label, extra server options...
  local label="$1"; shift
  rm -f "$TMP"/bench.db*
  "$SERVER_BINARY" --listen "127.0.0.1:0" --database "sqlite:$TMP/bench.db" \
    --access-key "$KEY" --seed "$POSTS" --quiet "$@" >"$TMP/server.log" 2>&1 &
  SERVER=$!
  for _ in $(seq 1 600); do
    grep -q serving "$TMP/server.log" && break
    kill -0 $SERVER 2>/dev/null || { cat "$TMP/server.log"; exit 1; }
    sleep 0.1
  done
  local port
  port="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$TMP/server.log" | head -1)"
  # The server's resident memory, sampled while the runs go on.
  (peak=0; while kill -0 $SERVER 2>/dev/null; do
     rss=$(awk '/VmRSS/ {print $2}' /proc/$SERVER/status 2>/dev/null || echo 0)
     [ "${rss:-0}" -gt "$peak" ] && peak=$rss && echo "$peak" >"$TMP/peak"
     sleep 0.1
   done) &
  echo "== $label (server options: ${*:-none})"
  "$BUILD/bench/server/tevrin-login-flood" --port "$port" --key "$KEY" --mobile 13912300000 --password flood \
    --requests "$REQUESTS" --connections "$CONNECTIONS" --flooders "$FLOODERS"
  echo "server peak RSS: $(( $(cat "$TMP/peak") / 1024 )) MiB"
  kill $SERVER; wait $SERVER 2>/dev/null || true; SERVER=""
}

run "default hashing limits"
run "hashing as wide as before" --hash-workers $(( CORES / 2 > 2 ? CORES / 2 : 2 )) --hash-queue 100000
