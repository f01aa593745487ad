#!/bin/sh
# Runs a command of the Firebird 4 root; private_server.sh starts it as the
# first process of private mount and process namespaces, so every mount made
# here ends with it and nothing of it shows outside.
#
#   firebird4_chroot.sh ROOT DIR COMMAND...
#
# The command sees a view of ROOT on a scratch file system: ROOT's usr, etc
# and var read-only (the cached root never changes), a few devices of the
# machine's own, an empty /tmp, and DIR at its own path, so database and
# backup paths are the same inside and out. Debian's Firebird 4 reads its
# configuration from /etc/firebird/4.0 whatever FIREBIRD says, so DIR/etc is
# bound there, and DIR/firebird.log over the file the server logs to.
set -eu
root=$1 dir=$2
shift 2
view=$dir/root-view
mkdir -p "$view"
mount -t tmpfs -o mode=755 vendrill-firebird4 "$view"
for link in bin lib lib64 sbin; do
  ln -s "$(readlink "$root/$link")" "$view/$link"
done
for part in usr etc var; do
  mkdir "$view/$part"
  mount --bind -o ro "$root/$part" "$view/$part"
done
mkdir -p "$view/dev" "$view/tmp" "$view/proc" "$view$dir"
chmod 1777 "$view/tmp"
for device in null zero full random urandom; do
  : > "$view/dev/$device"
  mount --bind "/dev/$device" "$view/dev/$device"
done
mount --bind "$dir" "$view$dir"
mount --bind "$dir/etc" "$view/etc/firebird/4.0"
mount --bind "$dir/firebird.log" "$view/usr/lib/x86_64-linux-gnu/firebird/4.0/firebird4.0.log"
exec chroot "$view" "$@"
