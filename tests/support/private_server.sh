#!/usr/bin/env bash
# A private Firebird server for the tests: its own folder, port, IpcName,
# lock folder, security database and a random SYSDBA password. Never touches
# the system-wide service.
#
#   private_server.sh start DIR [3|4|5]  starts it and writes DIR/server.env
#   private_server.sh stop DIR           stops it (safe to call when not running)
#
# Version 3 (the default) is the machine's own Firebird 3 server. Version 5
# runs the relocatable Firebird 5 server of the tarball VENDRILL_FB5_TARBALL
# names (a relative name is taken from the clone's top folder), unpacked once
# into DIR-root, and again when the tarball changes. Version 4
# runs Debian 13's Firebird 4 server in the root that firebird4_root.sh
# makes, chrooted in private mount and process namespaces: DIR is bind-mounted
# at the same path inside the root, so databases and backups have the same
# path on both sides, the mount ends with the namespace, and stopping the
# server's first process ends every process in it.
#
# server.env holds the variables the tests read: VENDRILL_TEST_SERVER
# (host/port), VENDRILL_TEST_USER, VENDRILL_TEST_PASSWORD, VENDRILL_TEST_DATA
# (a folder the server may create databases in) and VENDRILL_TEST_FIREBIRD;
# for Firebird 5 also VENDRILL_TEST_MACHINE_CLIENT, the machine's own
# (Firebird 3) client library: its tests load the one of its release, from
# DIR-root/lib.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
version=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)

# How long a start or a stop waits for the server before it takes it for
# hung: minutes, which only a hang reaches, even on two busy cores.
hang_limit=300

# Runs the command until it succeeds, every tenth of a second; fails once
# hang_limit seconds have passed.
wait_until() {
  local until=$((SECONDS + hang_limit))
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

gone() { ! kill -0 "$1" 2>/dev/null; }

# A server that has not ended some time after SIGTERM is killed; its files
# go with the folder.
kill_and_wait() {
  local pid=$1
  gone "$pid" && return 0
  kill "$pid" 2>/dev/null || true
  hang_limit=30 wait_until gone "$pid" && return 0
  kill -9 "$pid" 2>/dev/null || true
  wait_until gone "$pid" || true
}

stop() {
  # server.init is the first process of a Firebird 4 server's namespace:
  # ending it ends the namespace's other processes and its mounts.
  local file
  for file in "$dir/server.init" "$dir/server.pid"; do
    if [[ -f $file ]]; then
      kill_and_wait "$(cat "$file")"
      rm -f "$file"
    fi
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The prefix that runs a command of the Firebird 4 root (firebird4_chroot.sh
# tells how it sees the root). Without root rights the namespaces belong to a
# user namespace of our own.
in_root() {
  local as_user=()
  [[ $(id -u) -eq 0 ]] || as_user=(--map-root-user)
  run=(unshare "${as_user[@]}" --mount --pid --fork --kill-child --propagation private
    "$here/firebird4_chroot.sh" "$fb4root" "$dir")
}

# Unpacks the Firebird 5 tarball into ROOT unless ROOT holds that very
# tarball's files already; prints ROOT.
unpack_fb5() {
  local root=$1 tarball=${VENDRILL_FB5_TARBALL:-} sum
  [[ -z $tarball || $tarball == /* ]] || tarball=$here/../../$tarball
  if [[ -z $tarball || ! -f $tarball ]]; then
    echo "no Firebird 5 tarball: VENDRILL_FB5_TARBALL is '${tarball}'" >&2
    return 1
  fi
  sum=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [[ ! -x $root/bin/firebird || $(cat "$root/tarball.sha256" 2>/dev/null) != "$sum" ]]; then
    rm -rf "$root"
    mkdir -p "$root"
    tar -xJf "$tarball" -C "$root"
    echo "$sum" > "$root/tarball.sha256"
  fi
  (cd "$root" && pwd -P)
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir/lock" "$dir/data" "$dir/client-lock" "$dir/tmp"
  chmod 700 "$dir"
  dir=$(cd "$dir" && pwd -P)
  local port password ipc fbroot secdb server_bin run=()
  case $version in
    3)
      fbroot=${VENDRILL_FIREBIRD_ROOT:-/usr/lib/x86_64-linux-gnu/firebird/3.0}
      server_bin=${VENDRILL_FIREBIRD_SERVER:-/usr/sbin/firebird}
      secdb=security3.fdb
      cp "${VENDRILL_SECURITY_DB:-/var/lib/firebird/3.0/system/security3.fdb}" "$dir/$secdb"
      ;;
    4)
      if ! fb4root=$("$here/firebird4_root.sh" --check); then
        echo "no Firebird 4 root: make it with tests/support/firebird4_root.sh (as root)" >&2
        return 1
      fi
      server_bin=/usr/sbin/firebird
      secdb=security4.fdb
      cp "$fb4root/vendrill-security4.fdb" "$dir/$secdb"
      in_root
      ;;
    5)
      fbroot=$(unpack_fb5 "${dir%/}-root") || return 1
      server_bin=$fbroot/bin/firebird
      secdb=security5.fdb
      cp "$fbroot/security5.fdb" "$dir/$secdb"
      ;;
    *) echo "private_server.sh: no Firebird $version here (3, 4 or 5)" >&2; return 2 ;;
  esac
  port=$(free_port)
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  ipc="vendrill_test_$$_$port"
  chmod 600 "$dir/$secdb"
  local conf=$dir
  if [[ $version == 4 ]]; then
    conf=$dir/etc
    mkdir "$conf"
    cp "$fb4root"/etc/firebird/4.0/*.conf "$conf/"
    : > "$dir/firebird.log"
  else
    local items=(plugins intl firebird.msg plugins.conf)
    [[ $version == 5 ]] && items+=(tzdata)
    for item in "${items[@]}"; do
      ln -s "$fbroot/$item" "$dir/$item"
    done
  fi
  cat > "$conf/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
IpcName = $ipc
SecurityDatabase = $dir/$secdb
ServerMode = Super
UdfAccess = None
DatabaseAccess = Full
TempDirectories = $dir/tmp
CONF
  if [[ $version == 5 ]]; then
    # Workers a request may ask for; one unless it asks.
    printf 'ParallelWorkers = 1\nMaxParallelWorkers = 8\n' >> "$conf/firebird.conf"
  fi
  : > "$conf/databases.conf"

  # The security database is set up through the embedded engine.
  local isql=isql-fb
  [[ $version == 5 ]] && isql=$fbroot/bin/isql
  "${run[@]}" env FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" "$isql" -q -user SYSDBA "$dir/$secdb" \
    >"$dir/isql.log" 2>&1 <<SQL
create or alter user SYSDBA password '$password' using plugin Srp;
commit;
SQL

  # File names arrive in UTF-8 and the server turns them into its locale's
  # character set: a UTF-8 locale, as a system-wide service usually has.
  if [[ $version == 4 ]]; then
    # -d keeps the server in the foreground, as the namespace's first process.
    nohup "${run[@]}" env LC_ALL=C.UTF-8 FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" "$server_bin" -d \
      >"$dir/server.log" 2>&1 </dev/null &
    echo $! > "$dir/server.pid"
    # The namespace's first process, which the stop ends before the unshare.
    local unshare=$!
    namespace_started() {
      read -r init _ 2>/dev/null <"/proc/$unshare/task/$unshare/children" || true
      [[ -n ${init:-} ]] || gone "$unshare"
    }
    wait_until namespace_started || true
    if [[ -n ${init:-} ]]; then echo "$init" > "$dir/server.init"; fi
  else
    LC_ALL=C.UTF-8 FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock nohup "$server_bin" >"$dir/server.log" 2>&1 </dev/null &
    echo $! > "$dir/server.pid"
  fi
  listening_or_gone() {
    (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null || gone "$(cat "$dir/server.pid")"
  }
  if wait_until listening_or_gone && (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    cat > "$dir/server.env" <<ENV
VENDRILL_TEST_SERVER=localhost/$port
VENDRILL_TEST_USER=SYSDBA
VENDRILL_TEST_PASSWORD=$password
VENDRILL_TEST_DATA=$dir/data
VENDRILL_TEST_FIREBIRD=$dir
ENV
    if [[ $version == 5 ]]; then
      echo "VENDRILL_TEST_MACHINE_CLIENT=$(ldconfig -p | awk '/libfbclient\.so\.2 /{print $NF; exit}')" \
        >> "$dir/server.env"
    fi
    chmod 600 "$dir/server.env"
    echo "private Firebird $version server on port $port (folder $dir)"
    return 0
  fi
  echo "private Firebird $version server did not start; its log:" >&2
  cat "$dir/server.log" "$dir/isql.log" "$dir"/firebird.log 2>/dev/null >&2 || true
  stop
  return 1
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start DIR [3|4|5] | stop DIR" >&2; exit 2 ;;
esac
