#!/usr/bin/env bash
# Checks that every C and C++ source of the repository matches the root .clang-format; lists the files
# that do not and exits non-zero. With --fix, formats them in place instead.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
formatter=$(command -v clang-format-14 || command -v clang-format) || { echo "check-format: clang-format missing"; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$formatter" -i
  exit 0
fi
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$formatter" --dry-run 2>&1 |
  sed -nE 's/^([^:]+):[0-9]+:[0-9]+: (warning|error): .*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "check-format: these files do not match .clang-format (scripts/check-format.sh --fix formats them):"
  echo "$unformatted"
  exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
