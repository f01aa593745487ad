#!/usr/bin/env bash
# Cross-builds the whole program for 64-bit Windows with MinGW-w64 against the
# Qt that scripts/windows-qt.sh builds (cached per machine): vendrill.exe,
# vendrill-cli.exe and every test, the Qt ones included. Runs the tests under
# Wine in a prefix of the build folder, with Qt's Windows platform plugin on
# an X server of the run's own (docs/windows.md); the server tests reach the
# private Firebird servers through the client bridge (tests/windows/bridge).
# Then the packages: the ZIP's terminal program, and the installer's silent
# install and uninstall. Arguments go to ctest. The prefix's wineserver is
# stopped in every case.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build run test windows

qt=$("$root/scripts/windows-qt.sh")
build=${VENDRILL_CROSS_BUILD:-$root/build-mingw}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
# A build folder configured against another Qt (or none) keeps that choice
# in its cache: configure it anew.
if [[ -f $build/CMakeCache.txt ]] &&
  ! { grep -qx "VENDRILL_WINDOWS_QT:[A-Z]*=$qt" "$build/CMakeCache.txt" &&
    grep -qx "VENDRILL_BUILD_UI:BOOL=ON" "$build/CMakeCache.txt"; }; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVENDRILL_WINDOWS_QT="$qt"
cmake --build "$build"

prefix=$(sed -n 's/^VENDRILL_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt")
trap '"$root/cmake/toolchains/wine-prefix.sh" stop "$prefix"' EXIT
status=0
# Side by side: while some tests wait on Wine or a server, a third keeps two
# cores busy (docs/windows.md). A -j among the arguments comes later and wins.
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest -j3 --output-on-failure --timeout 600 "$@") ||
  status=$?

# The ZIP package on its own: unpacked into a scratch folder, its terminal
# program runs under Wine with nothing but the package's DLLs.
(cd "$build" && cpack -G "ZIP;NSIS" >/dev/null)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; "$root/cmake/toolchains/wine-prefix.sh" stop "$prefix"' EXIT
(cd "$unpacked" && cmake -E tar xf "$build"/vendrill-*-win64.zip)
usage=$(VENDRILL_WINE=wine "$root/cmake/toolchains/wine-prefix.sh" run "$prefix" \
  "$unpacked"/vendrill-*-win64/vendrill-cli.exe 2>&1 || true)
if [[ $usage != *"vendrill-cli backup"* ]]; then
  echo "cross-test: the packaged vendrill-cli.exe does not run: $usage" >&2
  status=1
fi

# The installer: a silent install and uninstall under Wine, its shortcut, its
# pages, and the installed program's window (tests/windows/installer_test.sh).
xvfb-run -a -s "-screen 0 1280x1024x24" "$root/tests/windows/installer_test.sh" "$build" \
  "$build/vendrill-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-win64.exe" ||
  status=1
exit $status
