#!/usr/bin/env bash
# Installs what is missing, builds, starts the reference servers on SQLite
# (seeded with demo posts on first start) and the client connected to them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"

LISTEN="${TEVRIN_LISTEN:-127.0.0.1:8080}"
SERVER="$BUILD/server/tevrin-server"
CLIENT="$BUILD/src/app/tevrin"

if [ ! -x "$SERVER" ]; then
  echo "run: the reference server is not built yet" >&2
  exit 1
fi
"$SERVER" --listen "$LISTEN" --seed 200 &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null; wait $SERVER_PID 2>/dev/null' EXIT
sleep 1

if [ -x "$CLIENT" ]; then
  "$CLIENT" --account-server "http://$LISTEN/" --market-server "http://$LISTEN/AjaxServices/" "$@"
else
  echo "run: the client is not built yet; the reference server runs on http://$LISTEN/ (Ctrl-C stops it)"
  wait $SERVER_PID
fi
