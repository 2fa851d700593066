#!/usr/bin/env bash
# Builds everything and runs every test: a normal build (unit, script and
# end-to-end tests through CTest), an ASan+UBSan build of the unit-test
# binaries, each run as gtest shards side by side (far faster under the
# sanitizers than one process per test), and a short, seeded run of the
# script and file reader fuzzers, side by side.
# The sanitizer and fuzz trees are built in the background at low priority
# while the tests before them run, so that a core a test leaves idle goes
# to the next build; each phase waits for the build it needs.
# TQ_JOBS sets the parallel jobs of every phase (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${TQ_JOBS:-$(nproc)}

# Every build and test runs in a process group of its own, and every group
# still running is stopped when this script ends, also when a signal meant
# for this script alone (a scheduler's SIGTERM) ends it: the shards in their
# own groups no longer run on after it. A trapped signal ends a wait at
# once, where a command in the foreground would first run to its end.
groups=()
run_pids=()
declare -A bg_pid
stop_groups() {
  local pid
  for pid in "${groups[@]}" "${bg_pid[@]}" "${run_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap stop_groups EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# in_group <command...>: runs the command in a group of its own and waits.
in_group() {
  local pid
  set -m
  "$@" &
  pid=$!
  set +m
  groups+=("$pid")
  wait "$pid"
}

# Each phase ends with its wall time and the processor time of its
# processes, so a slow run shows where the time went.
phase_start=$SECONDS
phase_cpu=0
# cpu_seconds <pid>: user+sys of every finished child of that shell, in
# seconds. The pid is taken by the caller: inside $(...) $BASHPID is the
# substitution's own subshell, which has no children.
cpu_seconds() {
  local st
  read -r -a st </proc/$1/stat 2>/dev/null || { echo 0; return; }
  echo $(((st[15] + st[16]) / $(getconf CLK_TCK)))
}
phase_done() {
  local cpu me=$BASHPID
  cpu=$(cpu_seconds "$me")
  echo "test.sh: $1: $((SECONDS - phase_start)) s, $((cpu - phase_cpu)) s of processor time"
  phase_start=$SECONDS
  phase_cpu=$cpu
}

# Line tables are all a failing test's report needs; full debug information
# was a fifth of the compile time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
in_group cmake --build build -j "$jobs"
phase_done "normal build"

# background <name> <niceness> <command...>: runs the command, niced, in a
# process group of its own, its output in build/<name>.log, ending with its
# wall and processor time; bg_pid[<name>] is its process.
background() {
  local name=$1 niceness=$2
  shift 2
  set -m
  (
    renice -n "$niceness" -p "$BASHPID" >/dev/null || true
    start=$SECONDS
    me=$BASHPID
    status=0
    "$@" </dev/null || status=$?
    echo "test.sh: ${name//-/ }: $((SECONDS - start)) s, $(cpu_seconds "$me") s of processor time" \
         "(in the background), status $status"
    exit "$status"
  ) >"build/$name.log" 2>&1 &
  bg_pid[$name]=$!
  set +m
}
# await <name>: waits for a background command; when it failed, shows its
# output and ends the script.
await() {
  local status=0
  wait "${bg_pid[$1]}" || status=$?
  unset "bg_pid[$1]"
  if [ "$status" -ne 0 ]; then
    cat "build/$1.log"
    echo "test.sh: ${1//-/ } FAILED (status $status)"
    exit 1
  fi
  tail -n 1 "build/$1.log"
}

# The libraries at -O1 run the tests several times faster than at -O0 and
# keep every ASan and UBSan check (the tests' own code stays at -O0, see
# tq_add_test); TQ_DEBUG_CHECKS stays on. Only the test binaries are built
# (and the program, which the app tests start). A report needs each frame's
# function, file and line (inlined frames too), which -g1 gives; full debug
# information was a fifth of the compile time.
sanitizer_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTQ_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" >/dev/null &&
  cmake --build build-asan -j "$jobs" --target tests/all
}
# The sanitizer build goes before the fuzz build whenever both want a core;
# the tests of the phase running go before both.
background sanitizer-build 10 sanitizer_build
background fuzz-build 19 env FUZZ_BUILD_ONLY=1 TQ_JOBS="$jobs" scripts/fuzz.sh

in_group ctest --test-dir build --output-on-failure -j "$jobs"
phase_done "normal tests"

# The wall time is the wait for what was left of the build, the processor
# time the whole build's.
await sanitizer-build
phase_done "sanitizer build (the rest of it)"

# Every binary runs as gtest shards (each a share of its tests), at most
# $jobs processes at once, so that no single binary sets the wall time.
# The solver's tests and the workspace's (which start the program and wait
# on it) are most of the time: they are cut finer, so that the last shards
# to end are short ones, and the longest tests (first, longest first) each
# run alone before every shard, so that none of them starts late and runs
# on alone. Each run has its own log, exit status and wall
# time file under build-asan/logs/.
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
logs=build-asan/logs
rm -rf "$logs"
mkdir -p "$logs"
shards_of() {
  case $1 in
    sim_tests | app_tests) echo $((4 * jobs)) ;;
    *) echo "$jobs" ;;
  esac
}
first=(
  sim_tests:SW_SimulationCoarse.HeavyParticlesTakeTheCoverUnderTheirFootprints
  sim_tests:SW_SimulationCoarse.HeavyParticlesOverACoverLoseNoSnowAndRunAlikeAtEveryStep
  sim_tests:SW_SimulationTimeStep.ThreadCountsGiveTheSerialResultBitForBit
)
# The largest binaries, which run longest, go first.
mapfile -t bins < <(ls -S build-asan/tests/*/*_tests)
# runs: "<binary> <log name> <gtest filter> <shards> <index>", in start order.
runs=()
declare -A rest
for f in "${first[@]}"; do
  for bin in "${bins[@]}"; do
    name=$(basename "$bin")
    [ "$name" = "${f%%:*}" ] || continue
    runs+=("$bin $name.${f#*:} ${f#*:} 1 0")
    rest[$name]+="${rest[$name]:+:}${f#*:}"
  done
done
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  shards=$(shards_of "$name")
  filter=${rest[$name]:+-${rest[$name]}}
  for ((i = 0; i < shards; i++)); do runs+=("$bin $name.$i ${filter:-*} $shards $i"); done
done
# Waits until fewer than $jobs runs are going (the fuzz build in the
# background is none of them).
free_slot() {
  local live=() pid
  while :; do
    live=()
    for pid in "${run_pids[@]}"; do kill -0 "$pid" 2>/dev/null && live+=("$pid"); done
    run_pids=("${live[@]}")
    [ "${#run_pids[@]}" -lt "$jobs" ] && return
    wait -n "${run_pids[@]}" || true
  done
}
for run in "${runs[@]}"; do
  read -r bin log filter shards i <<<"$run"
  free_slot
  set -m
  (
    start=$SECONDS
    status=0
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$bin" --gtest_brief=1 \
      --gtest_filter="$filter" >"$logs/$log.log" 2>&1 || status=$?
    echo "$status" >"$logs/$log.status"
    echo "$((SECONDS - start))" >"$logs/$log.seconds"
  ) &
  set +m
  run_pids+=($!)
done
for pid in "${run_pids[@]}"; do wait "$pid" || true; done
failed=0
declare -A ran longest count
for run in "${runs[@]}"; do
  read -r bin log filter shards i <<<"$run"
  name=$(basename "$bin")
  seconds=$(cat "$logs/$log.seconds")
  [ "$seconds" -le "${longest[$name]:-0}" ] || longest[$name]=$seconds
  count[$name]=$((${count[$name]:-0} + 1))
  if [ "$(cat "$logs/$log.status")" = 0 ] && grep -q '^\[  PASSED  \]' "$logs/$log.log"; then
    n=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$logs/$log.log")
    ran[$name]=$((${ran[$name]:-0} + ${n:-0}))
  else
    echo "asan: $log FAILED (status $(cat "$logs/$log.status")); again:" \
         "GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i $bin --gtest_filter='$filter'"
    cat "$logs/$log.log"
    failed=1
  fi
done
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  echo "asan: $name: ${ran[$name]:-0} tests in ${count[$name]} runs, the longest ${longest[$name]:-0} s"
done
phase_done "sanitizer tests"
[ "$failed" -eq 0 ] || exit 1

await fuzz-build
phase_done "fuzz build (the rest of it)"
in_group env FUZZ_SEED=1 TQ_JOBS="$jobs" scripts/fuzz.sh 30
phase_done "fuzzing"
