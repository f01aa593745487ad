#!/usr/bin/env bash
# Cross-builds the layers that draw no windows (engine, errors, settings and
# their Win32 backends) and their tests for 64-bit Windows with MinGW-w64, and
# runs the tests under Wine in a prefix of the build folder (docs/windows.md).
# Arguments go to ctest. The prefix's wineserver is stopped in every case.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build=${VENDRILL_CROSS_BUILD:-$root/build-mingw}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE="$toolchain"
cmake --build "$build" --parallel

prefix=$(sed -n 's/^VENDRILL_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt")
trap '"$root/cmake/toolchains/wine-prefix.sh" stop "$prefix"' EXIT
status=0
(cd "$build" && ctest --output-on-failure --timeout 600 "$@") || status=$?
exit $status
