#!/usr/bin/env bash
# Builds the program and runs its main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/src/app/kovir ]; then
  cd examples && ../build/src/app/kovir -offscreen example.macro -files ../files/TQ_Attributes
else
  echo "kovir: the program itself is not built yet; the libraries built and their tests run with scripts/test.sh"
fi
