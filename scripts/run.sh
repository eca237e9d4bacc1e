#!/usr/bin/env bash
# Installs what is missing, builds, starts the reference servers on SQLite
# (seeded with demo posts on first start) and, once they answer /healthz,
# the client connected to them. A listen address already in use stops it
# with a message and exit code 1.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"

LISTEN="${TEVRIN_LISTEN:-127.0.0.1:8080}"
SERVER="$BUILD/server/tevrin-server"
CLIENT="$BUILD/src/app/tevrin"
# How long the server may take to answer (its first start seeds the store).
READY_SECONDS="${TEVRIN_READY_SECONDS:-60}"

if [ ! -x "$SERVER" ]; then
  echo "run: the reference server is not built yet" >&2
  exit 1
fi

# HOST:PORT, the host possibly in brackets (IPv6).
HOST="${LISTEN%:*}"
PORT="${LISTEN##*:}"
HOST="${HOST#[}"
HOST="${HOST%]}"

# The status code of GET /healthz on the listen address, or nothing.
healthz() {
  (
    exec 3<>"/dev/tcp/$HOST/$PORT" || exit 0
    printf 'GET /healthz HTTP/1.0\r\nHost: %s\r\n\r\n' "$LISTEN" >&3
    IFS=' ' read -r -t 5 _ status _ <&3 || true
    echo "$status"
  ) 2>/dev/null || true
}

port_in_use() {
  echo "run: $LISTEN is already in use; stop what listens there or set TEVRIN_LISTEN=HOST:PORT" >&2
  exit 1
}

# Something already answers there: not our server.
if (exec 3<>"/dev/tcp/$HOST/$PORT") 2>/dev/null; then
  port_in_use
fi

"$SERVER" --listen "$LISTEN" --seed 200 &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null; wait $SERVER_PID 2>/dev/null' EXIT

deadline=$((SECONDS + READY_SECONDS))
until [ "$(healthz)" = "200" ]; do
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then
    code=0
    wait "$SERVER_PID" || code=$?
    trap - EXIT
    # The server said why; a taken port is the usual reason.
    echo "run: the reference server stopped before answering (exit code $code)" >&2
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "run: the reference server does not answer http://$LISTEN/healthz after ${READY_SECONDS}s" >&2
    exit 1
  fi
  sleep 0.2
done

if [ -x "$CLIENT" ]; then
  "$CLIENT" --account-server "http://$LISTEN/" --market-server "http://$LISTEN/AjaxServices/" "$@"
else
  echo "run: the client is not built yet; the reference server runs on http://$LISTEN/ (Ctrl-C stops it)"
  wait $SERVER_PID
fi
