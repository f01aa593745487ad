#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UBSan.
#
#   scripts/fuzz.sh [SECONDS]       fuzzes each target for SECONDS (default 60)
#   scripts/fuzz.sh --corpus-only   runs each target once over its seed corpus
#
# Fails on any crash, leak, hang or model mismatch. A failing input is saved
# under build-fuzz/findings/TARGET/; once the fault is mended, copy it into
# fuzz/corpus/TARGET/ so the quick pass of scripts/test.sh keeps it mended.
# New inputs found while fuzzing go to build-fuzz/corpus/TARGET/, never into
# the repository's seeds. VENDRILL_FUZZ_WORKERS=N fuzzes each target in N
# processes at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VENDRILL_FUZZ_BUILD:-$root/build-fuzz}
# Every fuzz/TARGET.cpp that defines the libFuzzer entry point.
mapfile -t targets < <(grep -l LLVMFuzzerTestOneInput "$root"/fuzz/*.cpp | xargs -n1 basename | sed 's/\.cpp$//')

mode=fuzz
seconds=60
case "${1:-}" in
  --corpus-only) mode=corpus ;;
  "") ;;
  *[!0-9]*) echo "usage: $0 [SECONDS | --corpus-only]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing; scripts/setup.sh fuzz installs it" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/$target
  if [[ ! -d $seeds ]]; then
    echo "fuzz: $target has no seed corpus fuzz/corpus/$target/" >&2
    status=1
    continue
  fi
  findings=$build/findings/$target
  mkdir -p "$findings"
  common=(-timeout=10 -rss_limit_mb=2048 "-artifact_prefix=$findings/")
  log=$build/$target.log
  if [[ $mode == corpus ]]; then
    args=(-runs=0 "$seeds")
  else
    work=$build/corpus/$target
    mkdir -p "$work"
    args=(-max_total_time="$seconds" -print_final_stats=1 "$work" "$seeds")
    [[ -n ${VENDRILL_FUZZ_WORKERS:-} ]] && args=(-fork="$VENDRILL_FUZZ_WORKERS" "${args[@]}")
  fi
  if "$build/fuzz_$target" "${common[@]}" "${args[@]}" >"$log" 2>&1; then
    echo "fuzz: $target: $(grep -E '^(Done |#[0-9]+: )' "$log" | tail -1)"
  else
    status=1
    echo "fuzz: $target FAILED; see $log" >&2
    grep -E 'mismatch:|ERROR:|SUMMARY:|Test unit written' "$log" >&2 || tail -20 "$log" >&2
  fi
done
exit $status
