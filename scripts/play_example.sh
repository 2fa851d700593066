#!/usr/bin/env bash
# Plays the bundled example with a built program in a fresh directory and
# lists what it wrote. scripts/example.sh calls it after the build; the
# tests call it too, so the README's first command is tried as it stands.
# Usage: play_example.sh <kovir> <directory>
set -euo pipefail
kovir="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
examples="$(cd "$(dirname "$0")/../examples" && pwd)"
rm -rf "$2"
mkdir -p "$2"
# examples/ holds folders too (rheology/): copy it whole.
cp -R "$examples/." "$2/"
cd "$2"
# No "-files": the program finds its class files beside itself.
"$kovir" -offscreen example.macro
echo
echo "files written in $2:"
ls -l valley.asc valley.rel peak_pressure.asc peak_depth.asc peak_velocity.asc \
  peak_pressure_contours.dxf peak_depth_contours.dxf
echo "time steps and status of the run in $2/avalanche_project/Project/Simulations/valley_run:"
ls -la avalanche_project/Project/Simulations/valley_run | grep -E 'TimeStep|simulation_'
