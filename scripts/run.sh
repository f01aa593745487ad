#!/usr/bin/env bash
# Installs what is missing, builds the release programs and starts the
# desktop program. Arguments are passed to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${VENDRILL_BUILD:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel
exec "$build/src/ui/vendrill" "$@"
