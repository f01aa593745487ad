#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when
# they are all present. Never starts the system-wide Firebird service.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev googletest
  qt6-base-dev qt6-base-dev-tools libgl-dev
  firebird3.0-server firebird3.0-utils firebird3.0-examples firebird-dev libfbclient2
  xvfb xauth xdg-utils fonts-dejavu-core fonts-liberation2
  openbox xdotool wmctrl x11-utils
  g++-mingw-w64-x86-64 wine64 wine
  debootstrap
  clang libclang-rt-14-dev clang-format
  dpkg-dev xz-utils nsis
  # The Firebird 5 server of the tests (VENDRILL_FB5_TARBALL) needs these.
  libtommath1 libtomcrypt1 libedit2 libicu72
)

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
