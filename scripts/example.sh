#!/usr/bin/env bash
# Builds the program and plays the bundled example in build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
rm -rf build/example
mkdir -p build/example
cd build/example
../src/app/kovir -offscreen ../../examples/example.macro -files ../../files/TQ_Attributes
echo "example output: build/example/example_project"
