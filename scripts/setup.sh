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

# The Windows build's tests run Wine as a Russian Windows (LC_ALL=ru_RU.UTF-8,
# cmake/toolchains/wine-prefix.sh); with that locale missing, Wine and the
# Linux client library inside it would read every non-ASCII byte as invalid.
if [[ " $* " == *" windows "* ]] && command -v localedef >/dev/null &&
  ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  localedef_run=()
  [[ $(id -u) -eq 0 ]] || localedef_run=(sudo)
  "${localedef_run[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 ||
    echo "setup: cannot make the ru_RU.UTF-8 locale" >&2
fi

# A package installed for several architectures (libicu72, for amd64 and
# for Wine's i386) has a line of its own each: a name without an
# architecture asks for the machine's own, or for one of all architectures.
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=$native lines
  [[ $1 != *:* ]] || arch=${1##*:}
  lines=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null || true)
  grep -qx "install ok installed \($arch\|all\)" <<<"$lines"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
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

# Packages of another architecture (wine32:i386) need it known to dpkg.
for p in "${missing[@]}"; do
  [[ $p == *:* ]] || continue
  dpkg --print-foreign-architectures | grep -qx "${p##*:}" || "${sudo[@]}" dpkg --add-architecture "${p##*:}"
done
echo "firebird3.0-server shared/firebird/enabled boolean false" | "${sudo[@]}" debconf-set-selections 2>/dev/null || true
export DEBIAN_FRONTEND=noninteractive
# Other set-ups on the same machine may hold dpkg's lock for a while.
lock=(-o DPkg::Lock::Timeout=900)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
