#!/usr/bin/env bash
# Installs what building and running the programs needs when it is missing,
# builds the release programs (no tests) and starts the desktop program.
# Arguments are passed to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build run
build=${VENDRILL_BUILD:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_BUILD_TESTS=OFF
# As many jobs as the machine has, or CMAKE_BUILD_PARALLEL_LEVEL.
cmake --build "$build"
exec "$build/src/ui/vendrill" "$@"
