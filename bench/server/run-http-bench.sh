#!/usr/bin/env bash
# Transport figures with wrk (Debian's package): GET /healthz and the page-1
# listing (page1.lua) at each connection count (CONNECTIONS_LIST, default 8
# and 64), for every server of SERVERS ("label=binary ...", default this
# build's tevrin-server) and, with YARDSTICK=1, the pre-forked Python server
# (yardstick.py), all on copies of one store seeded with POSTS posts. The
# servers take turns within each of ROUNDS rounds, so every pair is measured
# in the same run. Loopback only; everything stops by itself.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
SERVERS="${SERVERS:-tevrin=$BUILD/server/tevrin-server}"
POSTS="${POSTS:-10000}"
CONNECTIONS_LIST="${CONNECTIONS_LIST:-8 64}"
SECONDS_EACH="${SECONDS_EACH:-6}"
ROUNDS="${ROUNDS:-2}"
YARDSTICK="${YARDSTICK:-0}"
KEY="5A3F9C2E7B1D4068"
export TEVRIN_ACCESS_KEY="$KEY"

TMP="$(mktemp -d)"
SERVER=""
stop_server() {
  if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; SERVER=""; fi
}
trap 'stop_server; rm -rf "$TMP"' EXIT

start_tevrin() {  # binary, store, seed
  : >"$TMP/server.log"
  "$1" --listen "127.0.0.1:0" --database "sqlite:$2" --access-key "$KEY" --seed "$3" --quiet \
    >"$TMP/server.log" 2>&1 &
  SERVER=$!
  for _ in $(seq 1 1200); do
    grep -q serving "$TMP/server.log" && break
    kill -0 $SERVER 2>/dev/null || { cat "$TMP/server.log"; exit 1; }
    sleep 0.1
  done
  PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$TMP/server.log" | head -1)"
  [ -n "$PORT" ] || { cat "$TMP/server.log"; exit 1; }
}

start_yardstick() {  # store
  : >"$TMP/server.log"
  python3 "$ROOT/bench/server/yardstick.py" --port 0 --database "$1" --access-key "$KEY" \
    >"$TMP/server.log" 2>&1 &
  SERVER=$!
  for _ in $(seq 1 100); do
    grep -q serving "$TMP/server.log" && break
    sleep 0.1
  done
  PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$TMP/server.log" | head -1)"
  [ -n "$PORT" ] || { cat "$TMP/server.log"; exit 1; }
}

measure() {  # label
  for C in $CONNECTIONS_LIST; do
    local t=$(( C < 4 ? C : 4 ))
    for route in healthz listing; do
      local args=()
      [ "$route" = listing ] && args=(-s "$ROOT/bench/server/page1.lua")
      local cpu0 cpu1
      cpu0="$(awk '{print $14 + $15}' "/proc/$SERVER/stat")"
      wrk -t"$t" -c"$C" -d"${SECONDS_EACH}s" --latency "${args[@]}" "http://127.0.0.1:$PORT/healthz" >"$TMP/wrk.out"
      cpu1="$(awk '{print $14 + $15}' "/proc/$SERVER/stat")"
      local rps p50 p99 errs
      rps="$(awk '/Requests\/sec/ {print $2}' "$TMP/wrk.out")"
      p50="$(awk '$1 == "50%" {print $2}' "$TMP/wrk.out")"
      p99="$(awk '$1 == "99%" {print $2}' "$TMP/wrk.out")"
      errs="$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' "$TMP/wrk.out")"
      # The server's processor time per request (the forked yardstick's
      # children are not counted in its parent's).
      local per="-"
      if [ "$1" != python-fork8 ]; then
        per="$(awk -v c="$((cpu1 - cpu0))" -v t="$(getconf CLK_TCK)" '/requests in/ {printf "%.1f", c / t * 1e6 / $1}' "$TMP/wrk.out")"
      fi
      printf '%-3s %-14s %-4s %-8s %10s req/s  p50 %-9s p99 %-9s cpu %6s us/req %s\n' "$R" "$1" "$C" "$route" "$rps" \
        "$p50" "$p99" "$per" "$errs"
    done
  done
}

# One seeded store; every server reads a fresh copy of it.
first="${SERVERS%% *}"
start_tevrin "${first#*=}" "$TMP/seed.db" "$POSTS"
stop_server
sqlite3 "$TMP/seed.db" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null 2>&1 || true

if [ "$YARDSTICK" = 1 ]; then
  # The yardstick answers page 1 byte for byte as tevrin-server does.
  cp "$TMP/seed.db" "$TMP/run.db"
  start_tevrin "${first#*=}" "$TMP/run.db" 0
  python3 "$ROOT/bench/server/yardstick.py" --print-page1 "$PORT" >"$TMP/ours.json"
  stop_server
  start_yardstick "$TMP/run.db"
  python3 "$ROOT/bench/server/yardstick.py" --print-page1 "$PORT" >"$TMP/theirs.json"
  stop_server
  cmp -s "$TMP/ours.json" "$TMP/theirs.json" || { echo "the yardstick's page 1 differs"; exit 1; }
  echo "page 1: $(wc -c <"$TMP/ours.json") bytes, the same from both"
fi

echo "round server         conns route    figures"
for R in $(seq 1 "$ROUNDS"); do
  for s in $SERVERS; do
    rm -f "$TMP"/run.db*
    cp "$TMP/seed.db" "$TMP/run.db"
    start_tevrin "${s#*=}" "$TMP/run.db" 0
    measure "${s%%=*}"
    stop_server
  done
  if [ "$YARDSTICK" = 1 ]; then
    rm -f "$TMP"/run.db*
    cp "$TMP/seed.db" "$TMP/run.db"
    start_yardstick "$TMP/run.db"
    measure python-fork8
    stop_server
  fi
done
