#!/usr/bin/env bash
# CTest fixture around private_server.sh: starts nothing when the developer
# points the tests at a server of their own through VENDRILL_TEST_SERVER.
# The Firebird 4 server's root is made first when it is missing, which needs
# root rights (sudo without a password prompt here: ctest has no terminal).
# The Firebird 5 server comes from the tarball VENDRILL_FB5_TARBALL names:
# without one its start is skipped (exit 77) and leaves DIR/server.skip, which
# makes skip_without_server.sh skip each Firebird 5 test; in CI it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -n ${VENDRILL_TEST_SERVER:-} ]]; then
  echo "using the server at $VENDRILL_TEST_SERVER"
  exit 0
fi
if [[ ${1:-} == start && ${3:-3} == 5 && -z ${VENDRILL_FB5_TARBALL:-} ]]; then
  if [[ -n ${CI:-} ]]; then
    echo "no Firebird 5 server: VENDRILL_FB5_TARBALL is not set, and CI runs its tests" >&2
    exit 1
  fi
  "$here/private_server.sh" stop "$2"
  rm -rf "$2"
  mkdir -p "$2"
  echo "NO Firebird 5 server: VENDRILL_FB5_TARBALL is not set, so the Firebird 5 tests are skipped" |
    tee "$2/server.skip"
  exit 77
fi
if [[ ${1:-} == start && ${3:-3} == 4 ]] && ! "$here/firebird4_root.sh" --check >/dev/null; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo -n)
  "${sudo[@]}" env VENDRILL_FB4_ROOT="$("$here/firebird4_root.sh" --path)" \
    "$here/firebird4_root.sh" >/dev/null
fi
exec "$here/private_server.sh" "$@"
