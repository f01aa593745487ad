#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan,
# and runs every test (the private Firebird server is started by the tests);
# then cross-builds for Windows and runs those tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build=${VENDRILL_TEST_BUILD:-$root/build-asan}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVENDRILL_SANITIZE=ON
cmake --build "$build" --parallel
status=0
# Every C++ file of ours in the form .clang-format gives.
find "$root"/{src,tests,bench,fuzz} \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror || status=$?
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 "$@") || status=$?

# Each fuzz target once over its seed corpus, so a saved reproducer stays
# mended; fuzzing itself is scripts/fuzz.sh.
"$root/scripts/fuzz.sh" --corpus-only || status=$?

# The Windows build of the layers without widgets, tested under Wine; runs
# whatever the native tests gave, and either failing fails the whole.
"$root/scripts/cross-test.sh" "$@" || status=$?
exit $status
