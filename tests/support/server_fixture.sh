#!/usr/bin/env bash
# CTest fixture around private_server.sh: starts nothing when the developer
# points the tests at a server of their own through VENDRILL_TEST_SERVER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -n ${VENDRILL_TEST_SERVER:-} ]]; then
  echo "using the server at $VENDRILL_TEST_SERVER"
  exit 0
fi
exec "$here/private_server.sh" "$@"
