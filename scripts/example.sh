#!/usr/bin/env bash
# Builds the program alone (no tests, benchmarks or fuzz targets) and plays
# the bundled example in build/example/, where it leaves the project it saved.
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
echo "example output: build/example/example_project"
