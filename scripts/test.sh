#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan,
# and runs every test (the private Firebird 3, 4 and 5 servers are started by
# the tests; the Firebird 5 one from the tarball VENDRILL_FB5_TARBALL names);
# then cross-builds the program for Windows and runs its tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build run test fuzz windows

# Background steps: the Qt build runs in a process group of its own, ended
# with this script if it stops early.
making_fb4=
qt_build=
finish() {
  [[ -z $making_fb4 ]] || wait "$making_fb4" || true
  [[ -z $qt_build ]] || kill -- -"$qt_build" 2>/dev/null || true
}
trap finish EXIT

# Qt for Windows (scripts/windows-qt.sh) is the longest step on a machine
# that has not built it yet: it is built in the background, at low priority,
# while the native build and tests run; the cross build uses it afterwards.
qt_log=$(mktemp "${TMPDIR:-/tmp}/vendrill-windows-qt.XXXXXX")
setsid nice -n 10 "$root/scripts/windows-qt.sh" >/dev/null 2>"$qt_log" &
qt_build=$!

# The Firebird 4 server runs in a Debian 13 root, made once per machine while
# the build runs; that needs root rights. Without it only the Firebird 3
# server tests run, and CI fails instead.
fb4root=$root/tests/support/firebird4_root.sh
if [[ -z ${VENDRILL_TEST_SERVER:-} ]] && ! "$fb4root" --check >/dev/null; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || { sudo=(sudo); sudo -v || true; }
  "${sudo[@]}" env VENDRILL_FB4_ROOT="$("$fb4root" --path)" "$fb4root" >/dev/null &
  making_fb4=$!
fi

# The Firebird 5 server's tarball: CI must have it; elsewhere its tests are
# skipped without it, and say so.
fb5_tarball=${VENDRILL_FB5_TARBALL:-}
[[ -z $fb5_tarball || $fb5_tarball == /* ]] || fb5_tarball=$root/$fb5_tarball
if [[ -z ${VENDRILL_TEST_SERVER:-} && -n ${CI:-} && ! -f $fb5_tarball ]]; then
  echo "test: no Firebird 5 tarball (VENDRILL_FB5_TARBALL is '${VENDRILL_FB5_TARBALL:-}')" >&2
  exit 1
fi

build=${VENDRILL_TEST_BUILD:-$root/build-asan}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVENDRILL_SANITIZE=ON
cmake --build "$build"

only_fb3=()
if [[ -n $making_fb4 ]]; then
  fb4_status=0
  wait "$making_fb4" || fb4_status=$?
  making_fb4=
  if [[ $fb4_status -ne 0 ]]; then
    if [[ -n ${CI:-} ]]; then
      echo "test: the Firebird 4 root could not be made" >&2
      exit 1
    fi
    echo "test: NO Firebird 4 root could be made: running the Firebird 3 server tests only" >&2
    only_fb3=(-LE server-fb4)
  fi
fi

status=0
# Every C++ file of ours in the form .clang-format gives.
find "$root"/{src,tests,bench,fuzz} \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror || status=$?
# Two tests at a time: most of a test's time is spent waiting on a server or
# a window, so a second one uses what the first leaves, even on two cores.
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest -j2 --output-on-failure --timeout 600 \
  "${only_fb3[@]}" "$@") || status=$?
[[ ${#only_fb3[@]} -eq 0 ]] || echo "test: the Firebird 4 server tests did NOT run" >&2
[[ -n ${VENDRILL_FB5_TARBALL:-} || -n ${VENDRILL_TEST_SERVER:-} ]] ||
  echo "test: the Firebird 5 server tests did NOT run: VENDRILL_FB5_TARBALL is not set" >&2

# Each fuzz target once over its seed corpus, so a saved reproducer stays
# mended; fuzzing itself is scripts/fuzz.sh.
"$root/scripts/fuzz.sh" --corpus-only || status=$?

# The whole program built for Windows and tested under Wine; runs whatever
# the native tests gave, and either failing fails the whole.
qt_status=0
wait "$qt_build" || qt_status=$?
qt_build=
if [[ $qt_status -eq 0 ]]; then
  rm -f "$qt_log"
  "$root/scripts/cross-test.sh" "$@" || status=$?
else
  echo "test: building Qt for Windows failed:" >&2
  cat "$qt_log" >&2
  rm -f "$qt_log"
  status=1
fi
exit $status
