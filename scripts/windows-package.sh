#!/usr/bin/env bash
# Makes the packages for Windows users in the cross build folder
# (${VENDRILL_CROSS_BUILD:-build-mingw}): vendrill-VERSION-win64.zip, and
# vendrill-VERSION-win64.exe (an NSIS installer) when makensis is there.
# Builds Qt for Windows first if this machine has none (scripts/windows-qt.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build windows

qt=$("$root/scripts/windows-qt.sh")
build=${VENDRILL_CROSS_BUILD:-$root/build-mingw}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" -DVENDRILL_WINDOWS_QT="$qt"
cmake --build "$build" --parallel --target vendrill vendrill-cli
(cd "$build" && cpack)
ls -l "$build"/vendrill-*-win64.*
