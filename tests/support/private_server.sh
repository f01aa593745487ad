#!/usr/bin/env bash
# A private Firebird 3 server for the tests: its own folder, port, IpcName,
# lock folder, security database and a random SYSDBA password. Never touches
# the system-wide service.
#
#   private_server.sh start DIR   starts it and writes DIR/server.env
#   private_server.sh stop DIR    stops it (safe to call when not running)
#
# server.env holds the variables the tests read: VENDRILL_TEST_SERVER
# (host/port), VENDRILL_TEST_USER, VENDRILL_TEST_PASSWORD, VENDRILL_TEST_DATA
# (a folder the server may create databases in) and VENDRILL_TEST_FIREBIRD.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
fbroot=${VENDRILL_FIREBIRD_ROOT:-/usr/lib/x86_64-linux-gnu/firebird/3.0}
server_bin=${VENDRILL_FIREBIRD_SERVER:-/usr/sbin/firebird}
secdb_template=${VENDRILL_SECURITY_DB:-/var/lib/firebird/3.0/system/security3.fdb}

stop() {
  if [[ -f $dir/server.pid ]]; then
    local pid
    pid=$(cat "$dir/server.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/server.pid"
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir/lock" "$dir/data" "$dir/client-lock"
  chmod 700 "$dir"
  local port password ipc
  port=$(free_port)
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  ipc="vendrill_test_$$_$port"
  cp "$secdb_template" "$dir/security3.fdb"
  chmod 600 "$dir/security3.fdb"
  for item in plugins intl firebird.msg plugins.conf; do
    ln -s "$fbroot/$item" "$dir/$item"
  done
  cat > "$dir/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
IpcName = $ipc
SecurityDatabase = $dir/security3.fdb
ServerMode = Super
UdfAccess = None
DatabaseAccess = Full
CONF
  : > "$dir/databases.conf"

  # The security database is set up through the embedded engine.
  FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock isql-fb -q -user SYSDBA "$dir/security3.fdb" >"$dir/isql.log" 2>&1 <<SQL
create or alter user SYSDBA password '$password' using plugin Srp;
commit;
SQL

  # File names arrive in UTF-8 and the server turns them into its locale's
  # character set: a UTF-8 locale, as a system-wide service usually has.
  LC_ALL=C.UTF-8 FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock nohup "$server_bin" >"$dir/server.log" 2>&1 </dev/null &
  echo $! > "$dir/server.pid"
  for _ in $(seq 100); do
    if (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      cat > "$dir/server.env" <<ENV
VENDRILL_TEST_SERVER=localhost/$port
VENDRILL_TEST_USER=SYSDBA
VENDRILL_TEST_PASSWORD=$password
VENDRILL_TEST_DATA=$dir/data
VENDRILL_TEST_FIREBIRD=$dir
ENV
      chmod 600 "$dir/server.env"
      echo "private Firebird server on port $port (folder $dir)"
      return 0
    fi
    if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "private Firebird server did not start; its log:" >&2
  cat "$dir/server.log" "$dir/isql.log" "$dir"/firebird.log 2>/dev/null >&2 || true
  stop
  return 1
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
