#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) several times in a row on
# two cores that a CPU load keeps busy, as a small CI machine shared with other
# work would be: each run under `taskset -c CORES`, beside `stress-ng --cpu 2`
# on the same cores. Prints each run's wall time and status; stops at the first
# failing run. The load is stopped in every case.
#
#   scripts/busy-test.sh [--runs N] [--cores 0,1] [--load N] [-- ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3 cores=0,1 load=2
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "busy-test: unknown argument $1" >&2; exit 2 ;;
  esac
done
"$root/scripts/setup.sh" test

stress=
stop_load() {
  [[ -z $stress ]] || kill -- -"$stress" 2>/dev/null || true
  [[ -z $stress ]] || wait "$stress" 2>/dev/null || true
  stress=
}
trap stop_load EXIT
setsid stress-ng --cpu "$load" --taskset "$cores" --quiet &
stress=$!

status=0
for ((run = 1; run <= runs; ++run)); do
  started=$(date +%s)
  result=0
  taskset -c "$cores" "$root/scripts/test.sh" "$@" || result=$?
  echo "busy-test: run $run of $runs on cores $cores beside stress-ng --cpu $load:" \
    "$(($(date +%s) - started)) s wall, status $result" >&2
  if [[ $result -ne 0 ]]; then
    status=$result
    break
  fi
done
exit $status
