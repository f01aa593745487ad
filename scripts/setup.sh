#!/usr/bin/env bash
# Installs the Debian packages of the lists named (scripts/packages/NAME.list,
# one package a line); does nothing when they are all present. Never starts
# the system-wide Firebird service.
#
#   setup.sh build run                       what scripts/run.sh needs
#   setup.sh build run test fuzz windows     what scripts/test.sh needs
set -euo pipefail
lists=$(cd "$(dirname "$0")" && pwd)/packages
[[ $# -gt 0 ]] || set -- build run test fuzz windows

packages=()
for list in "$@"; do
  [[ -f $lists/$list.list ]] || { echo "setup: no package list $lists/$list.list" >&2; exit 2; }
  while read -r p _; do
    [[ -z $p || $p == \#* ]] || packages+=("$p")
  done <"$lists/$list.list"
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# Keep package scripts from starting services (the Firebird server among them).
policy=/usr/sbin/policy-rc.d
own_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  own_policy=1
fi
trap '[[ $own_policy -eq 1 ]] && "${sudo[@]}" rm -f "$policy"' EXIT

echo "firebird3.0-server shared/firebird/enabled boolean false" | "${sudo[@]}" debconf-set-selections 2>/dev/null || true
export DEBIAN_FRONTEND=noninteractive
# Other set-ups on the same machine may hold dpkg's lock for a while.
lock=(-o DPkg::Lock::Timeout=900)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
