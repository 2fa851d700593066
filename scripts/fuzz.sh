#!/usr/bin/env bash
# Fuzzes the script parser for a bounded time with libFuzzer: builds the fuzz
# target in a clang tree of its own (build-fuzz) and runs it on the seed
# corpus. Exits non-zero when the fuzzer reports a crash, a leak, a timeout or
# undefined behaviour; the offending input is left in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [seconds]   (default 60; FUZZ_JOBS sets parallel jobs,
# FUZZ_SEED a fixed random seed so that a run can be repeated exactly)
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
cmake --build build-fuzz --target orx_sci_parse_fuzz

# New inputs the fuzzer finds go to the work corpus, never into the seeds.
work=build-fuzz/corpus
artifacts=build-fuzz/artifacts
mkdir -p "$work" "$artifacts"
rm -f "$artifacts"/*

args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096
      -dict=fuzz/orx_sci.dict -artifact_prefix="$artifacts/" -close_fd_mask=1
      -print_final_stats=1)
# Several jobs run in forked processes; they go on past timeouts and
# out-of-memory inputs, which still leave their artifact and fail the run.
if [ -n "${FUZZ_SEED:-}" ]; then
  args+=(-seed="$FUZZ_SEED")
fi
if [ "$jobs" -gt 1 ]; then
  args+=(-fork="$jobs")
fi

status=0
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/fuzz/orx_sci_parse_fuzz "${args[@]}" "$work" fuzz/corpus || status=$?

if [ "$status" -ne 0 ] || compgen -G "$artifacts/*" >/dev/null; then
  echo "fuzz.sh: the parser fuzzer failed (status $status); inputs in $artifacts/:" >&2
  ls -l "$artifacts" >&2 || true
  exit 1
fi

# The surface file reader of the meshing library: its own seeds and work
# corpus, a third of the time (SURFACE_FUZZ_SECONDS overrides), same seed.
cmake --build build-fuzz --target surface_file_fuzz
surface_seconds=${SURFACE_FUZZ_SECONDS:-$((seconds / 3 + 5))}
surface_work=build-fuzz/corpus_surface
mkdir -p "$surface_work"
surface_args=(-max_total_time="$surface_seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096
              -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ -n "${FUZZ_SEED:-}" ]; then
  surface_args+=(-seed="$FUZZ_SEED")
fi
status=0
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/fuzz/surface_file_fuzz "${surface_args[@]}" "$surface_work" fuzz/corpus_surface \
  || status=$?
if [ "$status" -ne 0 ] || compgen -G "$artifacts/*" >/dev/null; then
  echo "fuzz.sh: the surface file fuzzer failed (status $status); inputs in $artifacts/:" >&2
  ls -l "$artifacts" >&2 || true
  exit 1
fi

echo "fuzz.sh: no crash, leak or timeout in ${seconds}s"
