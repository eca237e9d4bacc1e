#!/usr/bin/env bash
# Installs what is missing (Debian 12 packages) and builds the project into
# build/. Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libmicrohttpd-dev
  libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libgl-dev
  qtkeychain-qt6-dev libplist-dev libsodium-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimdjson-dev zlib1g-dev libsystemd-dev prometheus-cpp-dev libgnutls28-dev
  fonts-noto-cjk dbus dbus-x11 gnome-keyring
  postgresql wrk nginx
  clang libclang-rt-14-dev llvm clang-format-14
  lintian desktop-file-utils appstream file man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

JOBS="$(nproc 2>/dev/null || echo 2)"
# TEVRIN_WERROR=ON (set by test.sh) makes a warning in our code an error.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRIN_WERROR="${TEVRIN_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
