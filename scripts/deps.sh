#!/usr/bin/env bash
# Installs, with apt-get, whatever a fresh Debian machine lacks for building
# and testing. Does nothing when everything is there.
# Usage: scripts/deps.sh [build]   ("build": only what building the program
# needs, as for the example; without it also the test and fuzz tools)
set -euo pipefail
mode=${1:-all}
need=()
command -v cmake  >/dev/null || need+=(cmake)
command -v ninja  >/dev/null || need+=(ninja-build)
command -v g++    >/dev/null || need+=(g++)
command -v bison  >/dev/null || need+=(bison)
command -v flex   >/dev/null || need+=(flex)
# The build tree configures the tests as well, which need GoogleTest.
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
if [ "$mode" != build ]; then
  # clang and its libFuzzer runtime build the parser fuzzer.
  if ! command -v clang++ >/dev/null ||
     [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a" 2>/dev/null)" ]; then
    need+=(clang libclang-rt-dev)
  fi
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  # The triangulation benchmark compares with CGAL (skipped when it is absent).
  [ -f /usr/include/CGAL/Delaunay_triangulation_2.h ] || need+=(libcgal-dev)
  # The friction-law benchmark compares with Lua 5.4 (skipped when it is absent).
  [ -f /usr/include/lua5.4/lua.h ] || need+=(liblua5.4-dev)
  # Tests read our DXF output with a real DXF reader.
  /usr/bin/python3 -c "import ezdxf" 2>/dev/null || need+=(python3-ezdxf)
  # ... and our merged PPM images with a real image tool.
  identify -version 2>/dev/null | grep -q ImageMagick || need+=(imagemagick)
fi
[ ${#need[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
  echo "deps.sh: missing: ${need[*]} (Debian package names); no apt-get here," \
       "install the equivalents with this system's package manager" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null; then
  run=(sudo)
else
  echo "deps.sh: missing Debian packages: ${need[*]}" >&2
  echo "deps.sh: not root and no sudo; as root run:" >&2
  echo "  apt-get update && apt-get install -y ${need[*]}" >&2
  exit 1
fi
echo "installing: ${need[*]}"
"${run[@]}" apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
