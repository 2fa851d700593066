#!/usr/bin/env bash
# Builds everything and runs every test: a normal build (unit, script and
# end-to-end tests through CTest), an ASan+UBSan build whose unit-test
# binaries run whole (one process each, which is much faster under the
# sanitizers than one process per test), and a short, seeded run of the
# script parser, script-run and surface file fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${TQ_JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTQ_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
failed=0
pids=()
names=()
for bin in build-asan/tests/*/*_tests; do
  log="$bin.log"
  "$bin" --gtest_brief=1 >"$log" 2>&1 &
  pids+=($!)
  names+=("$bin")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "asan: ${names[$i]}: $(grep -E '^\[  PASSED  \]' "${names[$i]}.log" | tail -1)"
  else
    echo "asan: ${names[$i]}: FAILED"
    cat "${names[$i]}.log"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

FUZZ_SEED=1 scripts/fuzz.sh 30
