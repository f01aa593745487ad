#!/usr/bin/env bash
# Runs a test against an optional private server: exits 77 (skipped), saying
# why, when the server's fixture left DIR/server.skip instead of a server.
#
#   skip_without_server.sh DIR COMMAND [ARGUMENTS...]
set -euo pipefail
dir=${1:?folder}
shift
if [[ -f $dir/server.skip ]]; then
  cat "$dir/server.skip"
  exit 77
fi
exec "$@"
