#!/usr/bin/env bash
# Fuzzes for a bounded time with libFuzzer: builds the fuzz targets in a
# clang tree of its own (build-fuzz) and runs each on its seed corpus: the
# script parser on fuzz/corpus, script runs (parse, initialise, main under a
# step budget) on the script cases of tests/script/cases and fuzz/corpus, the
# surface file reader on fuzz/corpus_surface and the terrain mesh's data block
# reader on fuzz/corpus_mesh, the elevation grid reader on fuzz/corpus_grid,
# the raster tile loader on fuzz/corpus_tiles,
# the field records on fuzz/corpus_fields and the legacy line text readers
# on fuzz/corpus_lines, and the point, triangle and break-line file
# readers on fuzz/corpus_points, and the area file readers on
# fuzz/corpus_areas, and the time-step file reader on
# fuzz/corpus_timestep. Exits non-zero when a fuzzer reports a crash, a
# leak, a timeout or undefined behaviour; the offending input is left in
# build-fuzz/artifacts/<target>/.
# Usage: scripts/fuzz.sh [seconds per script target]   (default 60; FUZZ_JOBS
# sets parallel jobs for the script targets, FUZZ_SEED a fixed random seed so
# that a run can be repeated exactly, FUZZ_TARGETS the targets to run:
# "parse exec surface mesh grid tiles fields lines points areas timestep" by
# default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
# The script targets; "surface" and "mesh" in the list run the file reader
# fuzzers.
targets=${FUZZ_TARGETS:-parse exec surface mesh grid tiles fields lines points areas timestep}
surface=0
mesh=0
grid=0
tiles=0
fields=0
lines=0
points=0
areas=0
timestep=0
script_targets=()
for t in $targets; do
  case "$t" in
    surface) surface=1 ;;
    mesh) mesh=1 ;;
    grid) grid=1 ;;
    tiles) tiles=1 ;;
    fields) fields=1 ;;
    lines) lines=1 ;;
    points) points=1 ;;
    areas) areas=1 ;;
    timestep) timestep=1 ;;
    *) script_targets+=("$t") ;;
  esac
done

# libFuzzer comes with clang's runtime libraries, a package of its own.
if ! command -v clang++ >/dev/null ||
   [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" ]; then
  echo "fuzz.sh: clang++ with libFuzzer not found (Debian packages clang, libclang-rt-dev)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTQ_FUZZ=ON -DTQ_BUILD_TESTS=OFF >/dev/null
for t in "${script_targets[@]}"; do
  cmake --build build-fuzz --target "orx_sci_${t}_fuzz"
done
[ "$surface" = 0 ] || cmake --build build-fuzz --target surface_file_fuzz
[ "$mesh" = 0 ] || cmake --build build-fuzz --target SW_Mesh_data_fuzz
[ "$grid" = 0 ] || cmake --build build-fuzz --target SW_Mesh_grid_fuzz
[ "$tiles" = 0 ] || cmake --build build-fuzz --target SW_Mesh_tiles_fuzz
[ "$fields" = 0 ] || cmake --build build-fuzz --target SW_FieldRecord_fuzz
[ "$lines" = 0 ] || cmake --build build-fuzz --target SW_Polyline_text_fuzz
[ "$points" = 0 ] || cmake --build build-fuzz --target SW_Mesh_points_fuzz
[ "$areas" = 0 ] || cmake --build build-fuzz --target SW_AreaFiles_fuzz
[ "$timestep" = 0 ] || cmake --build build-fuzz --target SW_TimeStep_fuzz

failed=0
# report <target> <status> <artifacts> <seconds>: a fuzzer that failed or
# left an input behind fails the whole run.
report() {
  if [ "$2" -ne 0 ] || compgen -G "$3/*" >/dev/null; then
    echo "fuzz.sh: the $1 fuzzer failed (status $2); inputs in $3/:" >&2
    ls -l "$3" >&2 || true
    failed=1
  else
    echo "fuzz.sh: $1: no crash, leak or timeout in $4s"
  fi
}

for t in "${script_targets[@]}"; do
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

  report "$t" "$status" "$artifacts" "$seconds"
done

# reader <name> <target> <seeds> <max_len> <seconds>: a file reader fuzzer,
# with its own seeds and work corpus and the same seed.
reader() {
  local artifacts=build-fuzz/artifacts/$1 work=build-fuzz/corpus_$1
  mkdir -p "$artifacts" "$work"
  rm -f "$artifacts"/*
  local args=(-max_total_time="$5" -rss_limit_mb=2048 -timeout=10 -max_len="$4"
              -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ -n "${FUZZ_SEED:-}" ]; then
    args+=(-seed="$FUZZ_SEED")
  fi
  local status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$2" "${args[@]}" "$work" "$3" || status=$?
  report "$1" "$status" "$artifacts" "$5"
}

# The surface file reader of the meshing library and the mesh data block
# reader, a third of the time each (SURFACE_FUZZ_SECONDS and
# MESH_FUZZ_SECONDS override).
[ "$surface" = 0 ] || reader surface surface_file_fuzz fuzz/corpus_surface 4096 \
  "${SURFACE_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
[ "$mesh" = 0 ] || reader mesh SW_Mesh_data_fuzz fuzz/corpus_mesh 8192 \
  "${MESH_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
# The elevation grid reader (header and values), the same share
# (GRID_FUZZ_SECONDS overrides).
[ "$grid" = 0 ] || reader grid SW_Mesh_grid_fuzz fuzz/corpus_grid 4096 \
  "${GRID_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
# The raster tile loader (TILES_FUZZ_SECONDS overrides).
[ "$tiles" = 0 ] || reader tiles SW_Mesh_tiles_fuzz fuzz/corpus_tiles 8192 \
  "${TILES_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
# The records of the result fields (FIELDS_FUZZ_SECONDS overrides).
[ "$fields" = 0 ] || reader fields SW_FieldRecord_fuzz fuzz/corpus_fields 4096 \
  "${FIELDS_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
# The legacy line text readers (LINES_FUZZ_SECONDS overrides).
[ "$lines" = 0 ] || reader lines SW_Polyline_text_fuzz fuzz/corpus_lines 4096 \
  "${LINES_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
# The point, triangle and break-line file readers (POINTS_FUZZ_SECONDS
# overrides).
[ "$points" = 0 ] || reader points SW_Mesh_points_fuzz fuzz/corpus_points 4096 \
  "${POINTS_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
# The area file readers (AREAS_FUZZ_SECONDS overrides).
[ "$areas" = 0 ] || reader areas SW_AreaFiles_fuzz fuzz/corpus_areas 4096 \
  "${AREAS_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
# The simulation's time-step file reader (TIMESTEP_FUZZ_SECONDS overrides).
[ "$timestep" = 0 ] || reader timestep SW_TimeStep_fuzz fuzz/corpus_timestep 8192 \
  "${TIMESTEP_FUZZ_SECONDS:-$((seconds / 3 + 5))}"
exit "$failed"
