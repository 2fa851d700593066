#!/usr/bin/env bash
# Builds the program alone (no tests, benchmarks or fuzz targets) and plays
# the bundled example in build/example/: a generated valley, one release
# area, a run until the snow is at rest, and the exported result maps.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kovir -j "$(nproc)"
rm -rf build/example
mkdir -p build/example
cp examples/* build/example/
cd build/example
# No "-files": the program finds its class files beside itself.
../src/app/kovir -offscreen example.macro
echo
echo "files written in build/example:"
ls -l valley.asc valley.rel peak_pressure.asc peak_depth.asc peak_velocity.asc \
  peak_pressure_contours.dxf peak_depth_contours.dxf
echo "time steps and status of the run in build/example/avalanche_project/Project/Simulations/valley_run:"
ls -la avalanche_project/Project/Simulations/valley_run | grep -E 'TimeStep|simulation_'
