#!/usr/bin/env bash
# Builds the program alone (no tests, benchmarks or fuzz targets) and plays
# the bundled example in build/example/: a generated valley, one release
# area, a run until the snow is at rest, and the exported result maps.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kovir -j "$(nproc)"
scripts/play_example.sh build/src/app/kovir build/example
