#!/usr/bin/env bash
# Fuzzes the script parser and the mesh data block reader, each for a bounded
# time with libFuzzer: builds the fuzz targets in a clang tree of its own
# (build-fuzz) and runs each on its seed corpus. Exits non-zero when a fuzzer
# reports a crash, a leak, a timeout or undefined behaviour; the offending
# input is left in build-fuzz/artifacts/<target>/.
# Usage: scripts/fuzz.sh [seconds per target]   (default 60; FUZZ_JOBS sets
# parallel jobs, FUZZ_SEED a fixed random seed so that a run can be repeated
# exactly)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}

# libFuzzer comes with clang's runtime libraries, a package of its own.
if ! command -v clang++ >/dev/null ||
   [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" ]; then
  echo "fuzz.sh: clang++ with libFuzzer not found (Debian packages clang, libclang-rt-dev)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTQ_FUZZ=ON -DTQ_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target orx_sci_parse_fuzz SW_Mesh_data_fuzz

# run_target <target> <seed corpus> [extra libFuzzer arguments...]
run_target() {
  local target=$1 seeds=$2
  shift 2
  # New inputs the fuzzer finds go to the work corpus, never into the seeds.
  local work=build-fuzz/corpus/$target artifacts=build-fuzz/artifacts/$target
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts"/*
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10
              -artifact_prefix="$artifacts/" -close_fd_mask=1 -print_final_stats=1 "$@")
  if [ -n "${FUZZ_SEED:-}" ]; then
    args+=(-seed="$FUZZ_SEED")
  fi
  # Several jobs run in forked processes; they go on past timeouts and
  # out-of-memory inputs, which still leave their artifact and fail the run.
  if [ "$jobs" -gt 1 ]; then
    args+=(-fork="$jobs")
  fi
  local status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$target" "${args[@]}" "$work" "$seeds" || status=$?
  if [ "$status" -ne 0 ] || compgen -G "$artifacts/*" >/dev/null; then
    echo "fuzz.sh: $target failed (status $status); inputs in $artifacts/:" >&2
    ls -l "$artifacts" >&2 || true
    return 1
  fi
  echo "fuzz.sh: $target: no crash, leak or timeout in ${seconds}s"
}

failed=0
run_target orx_sci_parse_fuzz fuzz/corpus -max_len=4096 -dict=fuzz/orx_sci.dict || failed=1
run_target SW_Mesh_data_fuzz fuzz/mesh_corpus -max_len=8192 || failed=1
exit "$failed"
