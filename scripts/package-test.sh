#!/usr/bin/env bash
# Tests the Debian packages as a user gets them: makes both with CPack from
# the build, checks them with lintian (no error, no warning), unpacks them
# into a throwaway root with dpkg-deb -x, checks the desktop entry, the
# AppStream metadata, the manual pages, the systemd unit and the settings
# found there, runs the postinst in a throwaway namespace,
# then starts the unpacked server (a free loopback port, a temporary store)
# and runs the unpacked client against it with --screenshot on the offscreen
# platform: it must exit with 0 and write a 320 x 480 PNG.
# The unpacked programs need nothing from the root but themselves: their
# libraries are the system's (the packages' dependencies), which is checked.
#   bash scripts/package-test.sh            (after scripts/setup.sh)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${TEVRIN_BUILD_DIR:-$ROOT/build}" && pwd)"
[ -f "$BUILD/CPackConfig.cmake" ] || { echo "package-test: build first (bash scripts/setup.sh)" >&2; exit 1; }

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

echo "package-test: making the packages"
(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/packages" >"$WORK/cpack.log" 2>&1) \
  || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
CLIENT_DEB="$(ls "$WORK"/packages/tevrin_*.deb)"
SERVER_DEB="$(ls "$WORK"/packages/tevrin-server_*.deb)"

echo "package-test: lintian"
lintian_status=0
lintian --display-info --fail-on error,warning "$CLIENT_DEB" "$SERVER_DEB" >"$WORK/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$WORK/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings"
# Built with dpkg-buildflags: no stack protector, _FORTIFY_SOURCE, RELRO,
# BIND_NOW or PIE missing (lintian reports these as information only).
if grep -E ' hardening-no-' "$WORK/lintian.log"; then fail "the programs are built without hardening"; fi

PKGROOT="$WORK/root"
mkdir -p "$PKGROOT"
dpkg-deb -x "$CLIENT_DEB" "$PKGROOT"
dpkg-deb -x "$SERVER_DEB" "$PKGROOT"
CLIENT="$PKGROOT/usr/bin/tevrin"
SERVER="$PKGROOT/usr/bin/tevrin-server"

for program in "$CLIENT" "$SERVER"; do
  file -b "$program" | grep -q ', stripped' || fail "$program is not stripped"
  if ldd "$program" | grep 'not found'; then fail "$program: libraries missing"; fi
done
desktop-file-validate "$PKGROOT/usr/share/applications/tevrin.desktop" || fail "desktop entry invalid"
appstreamcli validate --pedantic --no-net "$PKGROOT"/usr/share/metainfo/*.metainfo.xml >"$WORK/appstream.log" 2>&1 \
  || { cat "$WORK/appstream.log" >&2; fail "AppStream metadata invalid"; }
for page in "$PKGROOT/usr/share/man/man1/tevrin.1.gz" "$PKGROOT/usr/share/man/man8/tevrin-server.8.gz"; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page: $warnings"
done
UNIT="$PKGROOT/usr/lib/systemd/system/tevrin-server.service"
exec_start="$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$UNIT")"
[ -x "$PKGROOT$exec_start" ] || fail "the unit starts $exec_start, which the package does not hold"
# Ready only once it serves; started again after a failure, not at once;
# after the network is up (a PostgreSQL elsewhere), which it pulls in.
for line in '^Type=notify$' '^Restart=on-failure$' '^RestartSec=[1-9]' '^After=.*\bnetwork-online\.target\b' \
  '^Wants=.*\bnetwork-online\.target\b' '^EnvironmentFile=-?/etc/tevrin-server/tevrin-server\.conf$'; do
  grep -Eq "$line" "$UNIT" || fail "the unit has no line $line"
done
if grep -Eq '^EnvironmentFile=.*/etc/default' "$UNIT"; then fail "the unit still reads /etc/default"; fi

# The version and the release date come from the changelog's newest entry.
version="$(dpkg-parsechangelog -l "$ROOT/packaging/changelog" -S Version)"
set -- $(dpkg-parsechangelog -l "$ROOT/packaging/changelog" -S Date)
month="$(LC_ALL=C date -d "$2 $3 $4" '+%B %Y')"
day="$(date -d "$2 $3 $4" +%F)"
for page in man1/tevrin.1.gz man8/tevrin-server.8.gz; do
  th="$(zcat "$PKGROOT/usr/share/man/$page" | head -1)"
  case "$th" in
  *" \"$month\" \"Tevrin $version\" "*) ;;
  *) fail "$page is stamped $th, not $month and $version" ;;
  esac
done
grep -q "<release version=\"$version\" date=\"$day\"/>" "$PKGROOT"/usr/share/metainfo/*.metainfo.xml \
  || fail "the AppStream release is not $version of $day"
[ "$("$SERVER" --version)" = "tevrin-server $version" ] || fail "tevrin-server --version: $("$SERVER" --version)"

# The one file of settings: a conffile, every setting commented out (the
# postinst below makes it root's alone).
CONF=/etc/tevrin-server/tevrin-server.conf
dpkg-deb -e "$SERVER_DEB" "$WORK/control"
grep -qx "$CONF" "$WORK/control/conffiles" || fail "$CONF is not a conffile"
if grep -Ev '^(#|$)' "$PKGROOT$CONF"; then fail "$CONF sets something"; fi

# The postinst, run as on installation in a private mount namespace whose
# /etc, /var/lib and /run are throwaway copies (no systemd seen): it makes
# the service user and the state folder (0700, that user's) and keeps the
# settings root's alone, so the server also runs without systemd.
if [ "$(id -u)" -eq 0 ] && unshare --mount --fork true 2>/dev/null; then
  echo "package-test: the postinst in a throwaway namespace"
  SANDBOX="$WORK/sandbox"
  mkdir -p "$SANDBOX/etc" "$SANDBOX/varlib/dpkg" "$SANDBOX/run"
  cp -a /etc/. "$SANDBOX/etc/"
  cp -a /var/lib/dpkg/statoverride "$SANDBOX/varlib/dpkg/" 2>/dev/null || : >"$SANDBOX/varlib/dpkg/statoverride"
  install -d -m 0755 "$SANDBOX$(dirname "$CONF")"
  install -m "$(stat -c %a "$PKGROOT$CONF")" "$PKGROOT$CONF" "$SANDBOX$CONF"
  unshare --mount --fork sh -c '
    set -e
    mount --make-rprivate /
    mount --bind "$1/etc" /etc
    mount --bind "$1/varlib" /var/lib
    mount --bind "$1/run" /run
    sh "$2/postinst" configure >"$1/postinst.log" 2>&1
    stat -c "%a %U %G" /var/lib/tevrin-server
    stat -c "%a %U %G" /etc/tevrin-server/tevrin-server.conf
  ' sandbox "$SANDBOX" "$WORK/control" >"$WORK/postinst.out" 2>&1 \
    || { cat "$WORK/postinst.out" "$SANDBOX/postinst.log" >&2; fail "the postinst failed"; }
  [ "$(sed -n 1p "$WORK/postinst.out")" = "700 tevrin-server tevrin-server" ] \
    || fail "the postinst left /var/lib/tevrin-server as $(sed -n 1p "$WORK/postinst.out")"
  [ "$(sed -n 2p "$WORK/postinst.out")" = "600 root root" ] \
    || fail "the postinst left $CONF as $(sed -n 2p "$WORK/postinst.out")"
else
  echo "package-test: the postinst is run as root only (skipped)"
fi

echo "package-test: the unpacked server and client"
mkdir -p "$WORK/state" "$WORK/home/.config/tevrin"
: >"$WORK/server.log"
HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" \
  "$SERVER" --listen 127.0.0.1:0 --database "sqlite:$WORK/state/tevrin-server.db" --seed 30 --hash-cost minimum \
  2>"$WORK/server.log" &
SERVER_PID=$!
PORT=""
for _ in $(seq 100); do
  PORT="$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$WORK/server.log" || true)"
  [ -n "$PORT" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log" >&2; fail "the unpacked server stopped"; }
  sleep 0.1
done
[ -n "$PORT" ] || { cat "$WORK/server.log" >&2; fail "the unpacked server did not start"; }
BASE="http://127.0.0.1:$PORT/"

# A logged-in user, so the client opens on the market listing.
printf '[General]\nmobileRegister=13812345678\nLoginState=1\n' >"$WORK/home/.config/tevrin/tevrin.conf"
status=0
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
  QT_QPA_PLATFORM=offscreen \
  "$CLIENT" --account-server "$BASE" --market-server "${BASE}AjaxServices/" --screenshot "$WORK/listing.png" \
  >"$WORK/client.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$WORK/client.log" "$WORK/server.log" >&2; fail "the unpacked client exited with $status"; }
file -b "$WORK/listing.png" | grep -q '^PNG image data, 320 x 480' \
  || fail "no 320 x 480 PNG written: $(file -b "$WORK/listing.png" 2>&1)"
grep -q " /AjaxServices/DuzuVavGetInformation.ashx 200 " "$WORK/server.log" \
  || { cat "$WORK/server.log" >&2; fail "the client did not ask the unpacked server for the list"; }
echo "package-test: the packages install, start and show the listing"
