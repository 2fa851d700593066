#!/usr/bin/env bash
# Fuzzes for a bounded time with libFuzzer: builds the fuzz targets in a
# clang tree of its own (build-fuzz) and runs each on its seed corpus: the
# script parser on fuzz/corpus, script runs (parse, initialise, main under a
# step budget) on the script cases of tests/script/cases and fuzz/corpus,
# script functions called as the hosts call them (host) on fuzz/corpus_host,
# and each file reader of the table below on its fuzz/corpus_<name>. The
# fuzzers run side by side, as many at once as there are cores.
# Exits non-zero when a fuzzer reports a crash, a leak, a hang or undefined
# behaviour; the offending input is left in build-fuzz/artifacts/<target>/.
# A timeout is run again alone under a CPU-time limit, so that an input
# slow only because the machine is busy fails nothing (it is named, and set
# aside in artifacts/<target>/slow/).
# Usage: scripts/fuzz.sh [seconds per script target]   (default 60; TQ_JOBS
# sets how many fuzzers build and run at once, FUZZ_JOBS forked jobs within
# each script fuzzer, FUZZ_SEED a fixed random seed so
# that a run can be repeated exactly, FUZZ_TARGETS the targets to run: parse,
# exec, host and the readers' names, all by default; <NAME>_FUZZ_SECONDS sets one
# reader's time; FUZZ_BUILD_ONLY=1 builds the targets and runs none)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
# The file readers: name, fuzz target, maximum input length, share of the
# time (a third each; small readers with few branches a tenth).
readers=(
  "surface surface_file_fuzz 4096 3"           # surface files of the meshing library
  "mesh SW_Mesh_data_fuzz 8192 3"              # the terrain mesh's data block
  "grid SW_Mesh_grid_fuzz 4096 3"              # elevation grids: header and values
  "tiles SW_Mesh_tiles_fuzz 8192 3"            # raster tile sets
  "fields SW_FieldRecord_fuzz 4096 3"          # result field records
  "lines SW_Polyline_text_fuzz 4096 3"         # legacy line text
  "points SW_Mesh_points_fuzz 4096 3"          # point, triangle and break-line files
  "areas SW_AreaFiles_fuzz 4096 3"             # area files
  "timestep SW_TimeStep_fuzz 8192 3"           # time-step files
  "linefiles SW_Polyline_files_fuzz 2048 10"   # xy/xyz line files
  "lineimports SW_Polylines_import_fuzz 4096 10"  # nxyz/DXF files into containers and sets
  "linedata SW_Polyline_data_fuzz 2048 10"     # line data blocks of project files
  "particles SW_Particles_data_fuzz 1024 10"   # the particle data block
  "status SW_Simulation_status_fuzz 1024 10"   # simulation status and info files
)
all_targets="parse exec host"
for r in "${readers[@]}"; do all_targets+=" ${r%% *}"; done
targets=${FUZZ_TARGETS:-$all_targets}
script_targets=()
chosen_readers=()
for t in $targets; do
  found=0
  for r in "${readers[@]}"; do
    if [ "${r%% *}" = "$t" ]; then chosen_readers+=("$r"); found=1; fi
  done
  [ "$found" = 1 ] || script_targets+=("$t")
done

# libFuzzer comes with clang's runtime libraries, a package of its own.
if ! command -v clang++ >/dev/null ||
   [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" ]; then
  echo "fuzz.sh: clang++ with libFuzzer not found (Debian packages clang, libclang-rt-dev)" >&2
  exit 2
fi

# Line tables are all a report's stack needs (inlined frames included).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DTQ_FUZZ=ON -DTQ_BUILD_TESTS=OFF >/dev/null
build_targets=()
for t in "${script_targets[@]}"; do build_targets+=("orx_sci_${t}_fuzz"); done
for r in "${chosen_readers[@]}"; do
  read -r _ target _ _ <<<"$r"
  build_targets+=("$target")
done
cmake --build build-fuzz ${TQ_JOBS:+-j "$TQ_JOBS"} --target "${build_targets[@]}"
[ -z "${FUZZ_BUILD_ONLY:-}" ] || exit 0

failed=0
# hangs <binary> <artifacts>: a timeout under a busy machine may be an input
# that is only slow there. Each one is run again alone, limited in CPU time
# rather than wall time (a loaded machine stretches the wall clock only),
# with a generous wall-clock bound for a wait that uses no CPU. An input that
# finishes is no fault: it is set aside (slow/) and named; what does not
# finish stays, and fails the run. Slow units are told, never failures.
hangs() {
  local binary=$1 artifacts=$2 f
  mkdir -p "$artifacts/slow"
  for f in "$artifacts"/slow-unit-*; do
    [ -e "$f" ] || continue
    echo "fuzz.sh: note: slow unit $(basename "$f") (set aside in $artifacts/slow/)"
    mv "$f" "$artifacts/slow/"
  done
  # --foreground keeps the re-run in this script's process group: a stop of
  # the test command reaches it.
  for f in "$artifacts"/timeout-*; do
    [ -e "$f" ] || continue
    if (ulimit -t 20; ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
        timeout --foreground 300 "$binary" -timeout=600 -rss_limit_mb=2048 "$f") >/dev/null 2>&1; then
      echo "fuzz.sh: note: $(basename "$f") timed out under load but runs alone in" \
           "under 20 s of CPU time: no hang (set aside in $artifacts/slow/)"
      mv "$f" "$artifacts/slow/"
    fi
  done
}

# report <target> <status> <artifacts> <seconds> <binary>: a fuzzer that
# failed or left an input behind fails the whole run; a timeout that proves
# no hang does not.
report() {
  local status=$2
  local before
  before=$(compgen -G "$3/timeout-*" || true)
  hangs "$5" "$3"
  # A fuzzer stopped by a timeout only, every one of them proved slow, ran
  # as well as it could.
  if [ "$status" -ne 0 ] && [ -n "$before" ] && ! compgen -G "$3/*-*" >/dev/null; then
    status=0
  fi
  if [ "$status" -ne 0 ] || compgen -G "$3/*-*" >/dev/null; then
    echo "fuzz.sh: the $1 fuzzer failed (status $2); inputs in $3/:" >&2
    ls -l "$3" >&2 || true
    failed=1
  else
    echo "fuzz.sh: $1: no crash, leak or hang in $4s"
  fi
}

# script_fuzz <target>: a script fuzzer, on its seeds and its own work corpus.
script_fuzz() {
  local t=$1
  # New inputs the fuzzer finds go to the work corpus, never into the seeds.
  local work=build-fuzz/corpus/$t artifacts=build-fuzz/artifacts/$t
  mkdir -p "$work" "$artifacts"
  rm -rf "${artifacts:?}"/*
  local seeds=(fuzz/corpus)
  [ "$t" = exec ] && seeds+=(tests/script/cases)
  [ "$t" = host ] && seeds=(fuzz/corpus_host)

  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096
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

  local status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/orx_sci_${t}_fuzz" "${args[@]}" "$work" "${seeds[@]}" || status=$?

  report "$t" "$status" "$artifacts" "$seconds" "build-fuzz/fuzz/orx_sci_${t}_fuzz"
}

# reader <name> <target> <seeds> <max_len> <seconds>: a file reader fuzzer,
# with its own seeds and work corpus and the same seed.
reader() {
  local artifacts=build-fuzz/artifacts/$1 work=build-fuzz/corpus_$1
  mkdir -p "$artifacts" "$work"
  rm -rf "${artifacts:?}"/*
  local args=(-max_total_time="$5" -rss_limit_mb=2048 -timeout=10 -max_len="$4"
              -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ -n "${FUZZ_SEED:-}" ]; then
    args+=(-seed="$FUZZ_SEED")
  fi
  local status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$2" "${args[@]}" "$work" "$3" || status=$?
  report "$1" "$status" "$artifacts" "$5" "build-fuzz/fuzz/$2"
}

# Every fuzzer runs side by side with the others, one per core at most
# (TQ_JOBS sets how many at once), the longer script fuzzers first; each
# one's output goes to its log, which is printed whole when it failed.
logs=build-fuzz/logs
mkdir -p "$logs"
cores=${TQ_JOBS:-$(nproc)}
names=()
for t in "${script_targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  script_fuzz "$t" >"$logs/$t.log" 2>&1 &
  names+=("$t")
done
for r in "${chosen_readers[@]}"; do
  read -r name target max_len share <<<"$r"
  override="${name^^}_FUZZ_SECONDS"
  default=$((seconds / share + (share == 3 ? 5 : 2)))
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  reader "$name" "$target" "fuzz/corpus_$name" "$max_len" "${!override:-$default}" \
    >"$logs/$name.log" 2>&1 &
  names+=("$name")
done
wait
for name in "${names[@]}"; do
  if grep -q "^fuzz.sh: $name: no crash" "$logs/$name.log"; then
    grep "^fuzz.sh: \($name: no crash\|note:\)" "$logs/$name.log"
  else
    cat "$logs/$name.log" >&2
    failed=1
  fi
done
exit "$failed"
