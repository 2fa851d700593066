#!/usr/bin/env bash
# Plays the bundled example with a built program in a fresh directory and
# lists what it wrote. scripts/example.sh calls it after the build; the
# tests call it too, so the README's first command is tried as it stands.
# Usage: play_example.sh <kovir> <directory>
set -euo pipefail
kovir="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
examples="$(cd "$(dirname "$0")/../examples" && pwd)"
# Only a directory this script played in before is emptied: a path given
# by mistake (".", a home or project directory) is left alone.
if [ -d "$2" ] && [ -n "$(ls -A "$2")" ] && [ ! -e "$2/.played_example" ] &&
  { [ ! -d "$2/avalanche_project" ] || [ "$(cd "$2" && pwd)" = "$examples" ]; }; then
  echo "play_example.sh: $2 holds files of its own; give a new or empty directory" >&2
  exit 1
fi
rm -rf "$2"
mkdir -p "$2"
touch "$2/.played_example"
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
