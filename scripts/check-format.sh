#!/usr/bin/env bash
# Checks that every C++ source of ours is formatted as .clang-format says:
# lists the files that differ and fails when there is one. Fix a file with
# `clang-format-14 -i FILE`. Needs clang-format-14 (scripts/setup.sh installs
# it).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
FORMAT="${CLANG_FORMAT:-clang-format-14}"
command -v "$FORMAT" >/dev/null || { echo "check-format: $FORMAT is not installed" >&2; exit 1; }

# Our sources: every .h and .cpp of the client, the server, the tests, the
# benchmarks and the picture recipe (tracked files only when in a checkout).
DIRS=(src server tests bench resources)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${DIRS[@]/%//*.h}" "${DIRS[@]/%//*.cpp}")
else
  mapfile -t files < <(find "${DIRS[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi

bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! "$FORMAT" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if ((${#bad[@]})); then
  printf 'check-format: not formatted as .clang-format says (clang-format-14 -i FILE):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
