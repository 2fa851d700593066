#!/usr/bin/env bash
# Installs, with apt-get, whatever a fresh Debian machine lacks for building
# and testing. Does nothing when everything is there.
set -euo pipefail
need=()
command -v cmake  >/dev/null || need+=(cmake)
command -v ninja  >/dev/null || need+=(ninja-build)
command -v g++    >/dev/null || need+=(g++)
command -v bison  >/dev/null || need+=(bison)
command -v flex   >/dev/null || need+=(flex)
# clang and its libFuzzer runtime build the parser fuzzer.
if ! command -v clang++ >/dev/null ||
   [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a" 2>/dev/null)" ]; then
  need+=(clang libclang-rt-dev)
fi
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# Tests read our DXF output with a real DXF reader.
/usr/bin/python3 -c "import ezdxf" 2>/dev/null || need+=(python3-ezdxf)
# ... and our merged PPM images with a real image tool.
identify -version 2>/dev/null | grep -q ImageMagick || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
