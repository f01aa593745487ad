#!/usr/bin/env bash
# The Debian 13 root that holds the Firebird 4 server and tools for the tests.
# Made once per machine with debootstrap and kept outside the clone; made
# again when it is missing or damaged. Prints the root's folder.
#
#   firebird4_root.sh          makes the root when needed (needs root)
#   firebird4_root.sh --check  prints the folder when a sound root is there,
#                              else fails; needs no rights
#   firebird4_root.sh --path   prints the folder the root belongs in
#
# VENDRILL_FB4_ROOT chooses another folder; VENDRILL_DEBIAN_MIRROR another
# mirror. Two runs at once share the work through a lock: the second waits
# for the first and then finds the root made.
set -euo pipefail

cache=${XDG_CACHE_HOME:-$HOME/.cache}/vendrill
root=${VENDRILL_FB4_ROOT:-$cache/debian13-firebird4}
mirror=${VENDRILL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
stamp=$root/.vendrill-root-ready
security_template=vendrill-security4.fdb
# Written last: a root without it (an interrupted make) is made again.
stamp_text="debian trixie firebird4.0-server firebird4.0-utils 2"

sound() {
  [[ -f $stamp && $(cat "$stamp") == "$stamp_text" ]] || return 1
  # The server and the tools must run, not only be there; without root rights
  # the chroot happens in a user namespace of our own.
  local in_root=(chroot "$root")
  [[ $(id -u) -eq 0 ]] || in_root=(unshare --map-root-user "${in_root[@]}")
  "${in_root[@]}" /usr/sbin/firebird -z 2>/dev/null | grep -q 'LI-V4\.' || return 1
  "${in_root[@]}" /usr/bin/isql-fb -z 2>/dev/null | grep -q 'LI-V4\.'
}

if [[ ${1:-} == --path ]]; then
  echo "$root"
  exit
fi
if [[ ${1:-} == --check ]]; then
  sound && echo "$root"
  exit
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "firebird4_root.sh: making the Firebird 4 root needs root (run it with sudo)" >&2
  exit 1
fi

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
if sound; then
  echo "$root"
  exit 0
fi

# Nothing is ever mounted inside the root outside a private mount namespace,
# so removing a damaged one cannot reach the machine's own files.
echo "firebird4_root.sh: making the Debian 13 root with Firebird 4 in $root" >&2
work=$root.new
rm -rf --one-file-system "$work"
trap 'rm -rf --one-file-system "$work"' EXIT
debootstrap --variant=minbase trixie "$work" "$mirror" >"$root.log" 2>&1 || {
  tail -n 30 "$root.log" >&2
  exit 1
}

# Package scripts must not start services; the tests start their own server.
printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
chmod 755 "$work/usr/sbin/policy-rc.d"
in_work() {
  unshare --mount --pid --fork --kill-child --propagation private \
    sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$work" "$@"
}
in_work sh -c 'echo "firebird4.0-server shared/firebird/enabled boolean false" | debconf-set-selections' \
  >>"$root.log" 2>&1
if ! in_work env DEBIAN_FRONTEND=noninteractive apt-get -q -y install --no-install-recommends \
  firebird4.0-server firebird4.0-utils >>"$root.log" 2>&1; then
  tail -n 30 "$root.log" >&2
  exit 1
fi
in_work apt-get clean >>"$root.log" 2>&1
# The server writes its log here; each instance binds its own file over it.
: >"$work/usr/lib/x86_64-linux-gnu/firebird/4.0/firebird4.0.log"
# The security database each instance copies, readable without root rights.
install -m 644 "$work/var/lib/firebird/4.0/system/security4.fdb" "$work/$security_template"

rm -rf --one-file-system "$root"
mv "$work" "$root"
trap - EXIT
echo "$stamp_text" >"$stamp"
if ! sound; then
  echo "firebird4_root.sh: the Firebird 4 server in $root does not run; see $root.log" >&2
  exit 1
fi
echo "$root"
