#!/usr/bin/env bash
# Makes the README's screenshots with the client's --screenshot option, on
# the offscreen platform, against a seeded tevrin-server of its own:
#   bash scripts/screenshots.sh [FOLDER]     (default docs/screenshots)
# Each picture is taken at 2x (QT_SCALE_FACTOR=2) in a fresh home.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
OUT="$(mkdir -p "${1:-$ROOT/docs/screenshots}" && cd "${1:-$ROOT/docs/screenshots}" && pwd)"
SERVER="$BUILD/server/tevrin-server"
CLIENT="$BUILD/src/app/tevrin"
[ -x "$SERVER" ] && [ -x "$CLIENT" ] || { echo "screenshots: build first (bash scripts/setup.sh)" >&2; exit 1; }

WORK="$(mktemp -d)"
PORT="${TEVRIN_SCREENSHOT_PORT:-18181}"
"$SERVER" --listen "127.0.0.1:$PORT" --database "sqlite:$WORK/server.db" --seed 200 --hash-cost minimum \
  2>"$WORK/server.log" &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null; wait $SERVER_PID 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 50); do grep -q serving "$WORK/server.log" && break; sleep 0.1; done
BASE="http://127.0.0.1:$PORT/"
MOBILE=13812345678

# A registered account for the logged-in pictures.
curl -s -o /dev/null -F "mobile=$MOBILE" -F "passwd=yaocai2026" "${BASE}tevrin/api/user.php?action=reg"

shot() {  # shot NAME LOGGED_IN [client options...]
  local name="$1" logged="$2"; shift 2
  local home="$WORK/home-$name"
  mkdir -p "$home/.config/tevrin"
  if [ "$logged" = yes ]; then
    printf '[General]\nmobileRegister=%s\nLoginState=1\n' "$MOBILE" >"$home/.config/tevrin/tevrin.conf"
  fi
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 \
    "$CLIENT" --account-server "$BASE" --market-server "${BASE}AjaxServices/" "$@" \
    --screenshot "$OUT/$name.png" 2>/dev/null
  echo "screenshots: $OUT/$name.png"
}

shot listing yes
shot publish yes --tab publish
shot account yes --tab account
shot login no
