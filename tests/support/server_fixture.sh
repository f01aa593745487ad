#!/usr/bin/env bash
# CTest fixture around private_server.sh: starts nothing when the developer
# points the tests at a server of their own through VENDRILL_TEST_SERVER.
# The Firebird 4 server's root is made first when it is missing, which needs
# root rights (sudo without a password prompt here: ctest has no terminal).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -n ${VENDRILL_TEST_SERVER:-} ]]; then
  echo "using the server at $VENDRILL_TEST_SERVER"
  exit 0
fi
if [[ ${1:-} == start && ${3:-3} == 4 ]] && ! "$here/firebird4_root.sh" --check >/dev/null; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo -n)
  "${sudo[@]}" env VENDRILL_FB4_ROOT="$("$here/firebird4_root.sh" --path)" \
    "$here/firebird4_root.sh" >/dev/null
fi
exec "$here/private_server.sh" "$@"
