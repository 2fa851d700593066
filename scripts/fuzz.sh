#!/usr/bin/env bash
# Fuzzes the script interpreter for a bounded time with libFuzzer: builds the
# fuzz targets in a clang tree of its own (build-fuzz) and runs each on its
# seed corpus for the given time: the parser target on fuzz/corpus, the
# execution target (parse, initialise, run main under a step budget) on the
# script cases of tests/script/cases and fuzz/corpus. Exits non-zero when a
# fuzzer reports a crash, a leak, a timeout or undefined behaviour; the
# offending input is left in build-fuzz/artifacts/<target>/.
# Usage: scripts/fuzz.sh [seconds per target]   (default 60; FUZZ_JOBS sets
# parallel jobs, FUZZ_SEED a fixed random seed so that a run can be repeated
# exactly, FUZZ_TARGETS the targets to run: "parse exec" by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-parse exec}

# libFuzzer comes with clang's runtime libraries, a package of its own.
if ! command -v clang++ >/dev/null ||
   [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" ]; then
  echo "fuzz.sh: clang++ with libFuzzer not found (Debian packages clang, libclang-rt-dev)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTQ_FUZZ=ON -DTQ_BUILD_TESTS=OFF >/dev/null
for t in $targets; do
  cmake --build build-fuzz --target "orx_sci_${t}_fuzz"
done

failed=0
for t in $targets; do
  # New inputs the fuzzer finds go to the work corpus, never into the seeds.
  work=build-fuzz/corpus/$t
  artifacts=build-fuzz/artifacts/$t
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts"/*
  seeds=(fuzz/corpus)
  [ "$t" = exec ] && seeds+=(tests/script/cases)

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
    "build-fuzz/fuzz/orx_sci_${t}_fuzz" "${args[@]}" "$work" "${seeds[@]}" || status=$?

  if [ "$status" -ne 0 ] || compgen -G "$artifacts/*" >/dev/null; then
    echo "fuzz.sh: the $t fuzzer failed (status $status); inputs in $artifacts/:" >&2
    ls -l "$artifacts" >&2 || true
    failed=1
  else
    echo "fuzz.sh: $t: no crash, leak or timeout in ${seconds}s"
  fi
done
exit "$failed"
