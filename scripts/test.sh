#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan,
# and runs every test (the private Firebird server is started by the tests);
# then cross-builds the program for Windows and runs its tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

# Qt for Windows (scripts/windows-qt.sh) is the longest step on a machine
# that has not built it yet: it is built in the background, at low priority,
# while the native build and tests run; the cross build uses it afterwards.
qt_log=$(mktemp "${TMPDIR:-/tmp}/vendrill-windows-qt.XXXXXX")
setsid nice -n 10 "$root/scripts/windows-qt.sh" >/dev/null 2>"$qt_log" &
qt_build=$!
# Its own process group, ended with this script if the native steps fail.
trap 'kill -- -"$qt_build" 2>/dev/null || true' EXIT

build=${VENDRILL_TEST_BUILD:-$root/build-asan}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVENDRILL_SANITIZE=ON
cmake --build "$build" --parallel
status=0
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 "$@") || status=$?

# The whole program built for Windows and tested under Wine; runs whatever
# the native tests gave, and either failing fails the whole.
if wait "$qt_build"; then
  rm -f "$qt_log"
  "$root/scripts/cross-test.sh" "$@" || status=$?
else
  echo "test: building Qt for Windows failed:" >&2
  cat "$qt_log" >&2
  rm -f "$qt_log"
  status=1
fi
exit $status
