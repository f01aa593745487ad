#!/usr/bin/env bash
# Builds the program and its tests with ThreadSanitizer in a build folder of
# its own and runs the tests of the engine, vendrill-cli and the desktop
# program (the ones where threads meet: the watchdog, the run's worker
# thread, the signal handlers), against the private servers as the test
# command does. Any data race fails the run.
#
#   scripts/tsan.sh [CTEST ARGUMENTS...]    e.g. scripts/tsan.sh -j2
#
# VENDRILL_TSAN_BUILD names the build folder (default build-tsan).
# VENDRILL_TSAN_TESTS replaces the tests' regular expression.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VENDRILL_TSAN_BUILD:-$root/build-tsan}
tests=${VENDRILL_TSAN_TESTS:-'^(engine_|cli_|ui_)'}

# ThreadSanitizer and AddressSanitizer do not go together: this build has
# neither ASan nor UBSan. The third-party libraries (Qt, GLib, the Firebird
# client library and server) are not built with ThreadSanitizer, which then
# cannot see their own locks and atomics: it would report their threads'
# memory handed over inside them (Qt's event posting, its thread pool, the
# client library's lock order). ignore_noninstrumented_modules leaves their
# accesses out; every access our code makes is still checked, also where Qt
# calls it. A race left in a third-party library goes in the suppressions
# file with its reason. QProcess starts its child's threads after fork
# (die_after_fork=0): the child runs another program at once. Lock order is
# not checked (detect_deadlocks=0): Firebird's embedded engine holds more
# locks at once than the checker can count, and takes its own locks in both
# orders.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVENDRILL_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build"

export TSAN_OPTIONS="halt_on_error=1:detect_deadlocks=0:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$root/tests/support/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
# ThreadSanitizer runs a program's signal handlers itself: a handler that
# stops its own process (SIGTSTP at vendrill-cli's password prompt) does not
# stop it then, and the test of that waits in vain.
export GTEST_FILTER=${GTEST_FILTER:--CliTerminalTest.StopAtThePromptGivesTheShellItsEchoAndTheRunAsksAgain}
cd "$build"
ctest --output-on-failure --timeout 900 -R "$tests" "$@"
