#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (CTest), the server's
# contract suite on PostgreSQL included.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TEVRIN_BUILD_DIR:-$ROOT/build}"
# CI builds our code with warnings as errors.
TEVRIN_WERROR=ON "$ROOT/scripts/setup.sh"
# Every C++ source formatted as .clang-format says.
"$ROOT/scripts/check-format.sh"

export QT_QPA_PLATFORM=offscreen
JOBS="$(nproc 2>/dev/null || echo 2)"
# A private session bus, so nothing a test starts outlives the run.
dbus-run-session -- ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 300
TEVRIN_BUILD_DIR="$BUILD" "$ROOT/scripts/package-test.sh"  # the .deb files as a user installs them
# The server suite once more, on a throwaway PostgreSQL cluster.
TEVRIN_BUILD_DIR="$BUILD" "$ROOT/scripts/pg-test.sh"
# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, build-asan/), then each fuzz target for a bounded time.
"$ROOT/scripts/sanitize-test.sh"
