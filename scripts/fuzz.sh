#!/usr/bin/env bash
# Fuzzes the script parser, the surface file reader and the mesh data block
# reader, each for a bounded time with libFuzzer: builds the fuzz targets in a
# clang tree of its own (build-fuzz) and runs each on its seed corpus. Exits
# non-zero when a fuzzer reports a crash, a leak, a timeout or undefined
# behaviour; the offending input is left in build-fuzz/artifacts/<target>/.
# Usage: scripts/fuzz.sh [seconds]   (default 60; FUZZ_JOBS sets parallel
# jobs, FUZZ_SEED a fixed random seed so that a run can be repeated exactly)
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
cmake --build build-fuzz --target orx_sci_parse_fuzz surface_file_fuzz SW_Mesh_data_fuzz

# run_target <target> <seconds> <seed corpus> [extra libFuzzer arguments...]
run_target() {
  local target=$1 time=$2 seeds=$3
  shift 3
  # New inputs the fuzzer finds go to the work corpus, never into the seeds.
  local work=build-fuzz/work/$target artifacts=build-fuzz/artifacts/$target
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts"/*
  local args=(-max_total_time="$time" -rss_limit_mb=2048 -timeout=10
              -artifact_prefix="$artifacts/" -print_final_stats=1 "$@")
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
  echo "fuzz.sh: $target: no crash, leak or timeout in ${time}s"
}

# The parser gets the whole time; the file readers of the meshing library
# and of the terrain mesh a third each (SURFACE_FUZZ_SECONDS and
# MESH_FUZZ_SECONDS override), with the same seed.
failed=0
run_target orx_sci_parse_fuzz "$seconds" fuzz/corpus -max_len=4096 -dict=fuzz/orx_sci.dict \
  -close_fd_mask=1 || failed=1
run_target surface_file_fuzz "${SURFACE_FUZZ_SECONDS:-$((seconds / 3 + 5))}" fuzz/corpus_surface \
  -max_len=4096 || failed=1
run_target SW_Mesh_data_fuzz "${MESH_FUZZ_SECONDS:-$((seconds / 3 + 5))}" fuzz/corpus_mesh \
  -max_len=8192 -close_fd_mask=1 || failed=1
exit "$failed"
