#!/usr/bin/env bash
# The whole suite once more, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) with warnings as errors, then each
# libFuzzer target of tests/fuzz for a bounded time. Any sanitizer report fails the run.
# Called by test.sh after the normal suite; TEVRIN_FUZZ_SECONDS sets the time
# per fuzz target (default 10).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TEVRIN_ASAN_BUILD_DIR:-$ROOT/build-asan}"
FUZZ_SECONDS="${TEVRIN_FUZZ_SECONDS:-10}"
JOBS="$(nproc 2>/dev/null || echo 2)"

SAN="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" \
  -DTEVRIN_BUILD_BENCH=OFF -DTEVRIN_BUILD_FUZZ=ON -DTEVRIN_HARDENING=OFF -DTEVRIN_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/tests/sanitizers/ubsan.supp"
dbus-run-session -- ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600

# Fuzzing: the committed seeds are read, new inputs go to a scratch corpus;
# a crash leaves its input in $BUILD/fuzz-artifacts and fails the run.
ARTIFACTS="$BUILD/fuzz-artifacts"
mkdir -p "$ARTIFACTS"
for target in fuzz_json fuzz_plist fuzz_form fuzz_query fuzz_account_reply fuzz_endpoints; do
  scratch="$BUILD/fuzz-corpus/$target"
  mkdir -p "$scratch"
  regressions="$ROOT/tests/fuzz/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$BUILD/fuzz/$target" "$regressions"/* >/dev/null 2>&1 || {
      echo "sanitize: $target fails on a committed regression input" >&2
      "$BUILD/fuzz/$target" "$regressions"/*
      exit 1
    }
  fi
  # The history file may be up to 1 MiB: its reader is fuzzed past that
  # size (libFuzzer's own bound follows the seeds, a few hundred bytes).
  max_len=""
  [ "$target" = fuzz_plist ] && max_len="-max_len=1049600"
  echo "sanitize: fuzzing $target for ${FUZZ_SECONDS}s"
  "$BUILD/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 $max_len \
    -artifact_prefix="$ARTIFACTS/$target-" -print_final_stats=1 \
    "$scratch" "$ROOT/tests/fuzz/corpus/$target" 2>"$BUILD/fuzz-$target.log" || {
      tail -50 "$BUILD/fuzz-$target.log" >&2
      echo "sanitize: $target found a crash; its input is in $ARTIFACTS" >&2
      exit 1
    }
  grep -E "stat::number_of_executed_units|cov:" "$BUILD/fuzz-$target.log" | tail -2
done
