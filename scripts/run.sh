#!/usr/bin/env bash
# Installs what is missing, builds the release programs and starts the
# terminal front end on an example database (see the README).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${VENDRILL_BUILD:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel
exec "$root/scripts/example.sh" "$build"
