#!/usr/bin/env bash
# Sets up the machine, checks that the sources match the root .clang-format, builds both builds and
# runs every test: the portable code under the sanitizers (with the fuzzers for a bounded time), the
# Windows build under Wine, and the benchmarks briefly. Ends with one summary line; exits non-zero
# when anything failed.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

bash scripts/setup.sh || exit 1
jobs=$(nproc)

configure_and_build() {
  cmake --preset "$1" >"build/$1-configure.log" 2>&1 || { cat "build/$1-configure.log"; return 1; }
  cmake --build --preset "$1" -j "$jobs"
}

mkdir -p build
passed=0
failed=0
status=0

run_ctest() {
  local log=build/ctest-$1.log
  shift
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -n "$line" ]; then
    local total fails
    fails=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  fi
  [ "$rc" -eq 0 ] || status=1
}

if bash scripts/check-format.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

for preset in host windows bench; do
  configure_and_build "$preset" || { echo "build of $preset failed"; exit 1; }
done

run_ctest host ctest --preset host -j "$jobs"
run_ctest windows scripts/with-wine.sh ctest --preset windows -j "$jobs"
run_ctest bench ctest --preset bench

echo
echo "all builds: $passed passed, $failed failed"
exit $status
