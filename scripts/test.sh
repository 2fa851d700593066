#!/usr/bin/env bash
# Builds everything and runs every test: a normal build (unit, script and
# end-to-end tests through CTest), an ASan+UBSan build of the unit-test
# binaries, each run as a few gtest shards side by side (far faster under
# the sanitizers than one process per test), and a short, seeded run of the
# script and file reader fuzzers, side by side.
# TQ_JOBS sets the parallel jobs of every phase (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${TQ_JOBS:-$(nproc)}

# Each phase ends with its wall time and the processor time of its
# processes, so a slow run shows where the time went.
phase_start=$SECONDS
phase_cpu=0
cpu_seconds() {  # user+sys of every finished child process, in seconds
  local st
  read -r -a st </proc/$$/stat 2>/dev/null || { echo 0; return; }
  echo $(((st[15] + st[16]) / $(getconf CLK_TCK)))
}
phase_done() {
  local cpu
  cpu=$(cpu_seconds)
  echo "test.sh: $1: $((SECONDS - phase_start)) s, $((cpu - phase_cpu)) s of processor time"
  phase_start=$SECONDS
  phase_cpu=$cpu
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
phase_done "normal build"
ctest --test-dir build --output-on-failure -j "$jobs"
phase_done "normal tests"

# The libraries at -O1 run the tests several times faster than at -O0 and
# keep every ASan and UBSan check (the tests' own code stays at -O0, see
# tq_add_test); TQ_DEBUG_CHECKS stays on. Only the test binaries are built
# (and the program, which the app tests start). A report needs each frame's
# function, file and line (inlined frames too), which -g1 gives; full debug
# information was a fifth of the compile time.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTQ_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" >/dev/null
cmake --build build-asan -j "$jobs" --target tests/all
phase_done "sanitizer build"

# Every binary runs as $jobs gtest shards (each a share of its tests), at
# most $jobs processes at once, so that no single binary sets the wall time.
# Each shard has its own log and exit status file under build-asan/logs/.
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
logs=build-asan/logs
rm -rf "$logs"
mkdir -p "$logs"
# The largest binaries, which run longest, go first.
mapfile -t bins < <(ls -S build-asan/tests/*/*_tests)
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  for ((i = 0; i < jobs; i++)); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (
      status=0
      GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "$bin" --gtest_brief=1 \
        >"$logs/$name.$i.log" 2>&1 || status=$?
      echo "$status" >"$logs/$name.$i.status"
    ) &
  done
done
wait
failed=0
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  ran=0
  for ((i = 0; i < jobs; i++)); do
    log=$logs/$name.$i.log
    if [ "$(cat "$logs/$name.$i.status")" = 0 ] && grep -q '^\[  PASSED  \]' "$log"; then
      n=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$log")
      ran=$((ran + ${n:-0}))
    else
      echo "asan: $name shard $i of $jobs FAILED (status $(cat "$logs/$name.$i.status"));" \
           "again: GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i $bin"
      cat "$log"
      failed=1
    fi
  done
  echo "asan: $name: $ran tests in $jobs shards"
done
phase_done "sanitizer tests"
[ "$failed" -eq 0 ] || exit 1

FUZZ_SEED=1 TQ_JOBS=$jobs scripts/fuzz.sh 30
phase_done "fuzzing (build and runs)"
