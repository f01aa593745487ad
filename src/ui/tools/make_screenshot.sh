#!/usr/bin/env bash
# Renders docs/screenshot.png: a private server, a small database, one real
# backup through the desktop program under Xvfb.
#   make_screenshot.sh BUILD_DIR
# With the folder of a Windows cross build (scripts/cross-test.sh) as well,
# renders docs/screenshot-windows.png instead: the Windows program under
# Wine, in a Russian Windows desktop of its own, with the tests' stand-in
# client library replaying the output of a real backup that the terminal
# program of BUILD_DIR made from the same database.
#   make_screenshot.sh BUILD_DIR CROSS_BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
cross=${2:+$(cd "$2" && pwd)}
# The Linux picture shows the database where a server keeps it,
# /srv/firebird: in a mount namespace of its own, over an empty /srv.
if [[ -z $cross && -z ${VENDRILL_SCREENSHOT_NAMESPACE:-} ]]; then
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(--map-root-user)
  exec unshare --mount --propagation private "${as_root[@]}" \
    env VENDRILL_SCREENSHOT_NAMESPACE=1 "$0" "$build"
fi
if [[ -z $cross ]]; then
  mount -t tmpfs -o mode=755 vendrill-srv /srv
  mkdir -m 777 /srv/firebird
fi
if [[ -n $cross ]]; then
  cmake --build "$build" --target vendrill-cli
  cmake --build "$cross" --target vendrill_screenshot vendrill_stand_in_client
else
  cmake --build "$build" --target vendrill_screenshot
fi
work=$(mktemp -d)
trap '"$root/tests/support/private_server.sh" stop "$work/server"; rm -rf "$work"' EXIT
"$root/tests/support/private_server.sh" start "$work/server" >/dev/null
set -a
. "$work/server/server.env"
set +a
export ISC_USER=$VENDRILL_TEST_USER ISC_PASSWORD=$VENDRILL_TEST_PASSWORD
export FIREBIRD_LOCK=$work/server/client-lock
db=$VENDRILL_TEST_SERVER:$VENDRILL_TEST_DATA/sales.fdb
if [[ -z $cross ]]; then
  # The client finds the private server's port in its configuration, so the
  # location needs none.
  export FIREBIRD=$VENDRILL_TEST_FIREBIRD
  db=localhost:/srv/firebird/sales.fdb
fi
isql-fb -q -bail <<SQL
create database '$db';
create table customers (id integer not null primary key, name varchar(40), city varchar(30));
create table orders (id integer not null primary key, customer integer references customers,
  placed date, total numeric(12,2));
create index orders_placed on orders (placed);
create view big_orders as select * from orders where total > 1000;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 3000) do begin
    insert into customers values (:i, 'customer ' || :i, 'city ' || mod(:i, 40));
    insert into orders values (:i, :i, dateadd(:i day to date '2020-01-01'), :i * 1.5);
    i = i + 1; end end^
set term ;^
commit;
SQL
if [[ -n $cross ]]; then
  "$build/src/cli/vendrill-cli" backup --database "$db" \
    --backup-file "$VENDRILL_TEST_DATA/sales.fbk" >"$work/lines.txt"
  mkdir "$work/windows"
  cp "$cross/src/ui/vendrill_screenshot.exe" "$cross/tests/windows/stand-in/gds32.dll" "$work/windows/"
  qt=$(sed -n 's/^VENDRILL_WINDOWS_QT:[A-Z]*=//p' "$cross/CMakeCache.txt")
  wine_prefix=$root/cmake/toolchains/wine-prefix.sh
  out=$root/docs/screenshot-windows.png
  # Wine's own desktop draws the windows' frames as Windows does. A Wine
  # without the Unix locale installed cannot pass Cyrillic on the command
  # line: the field texts go in files.
  printf 'localhost:C:\\Базы\\sales.fdb' >"$work/database.txt"
  printf 'C:\\Копии\\sales.fbk' >"$work/backup.txt"
  xvfb-run -a -s "-screen 0 1400x880x24" bash -c '
    set -e
    "$1" start "$2"
    trap "\"$1\" stop \"$2\"" EXIT
    WINEPATH="Z:$3/bin" VENDRILL_STAND_IN_LINES="Z:$4/lines.txt" ISC_USER=SYSDBA ISC_PASSWORD=masterkey \
      timeout 300 "$1" run "$2" explorer /desktop=Vendrill,1400x880 "Z:$4/windows/vendrill_screenshot.exe" \
      "$6" "$7" "Z:$5"
  ' _ "$wine_prefix" "$work/wineprefix" "$qt" "$work" "$out" \
    "@Z:$work/database.txt" "@Z:$work/backup.txt"
  echo "wrote $out"
  exit 0
fi
# A real window manager draws the frames.
wm=$root/tests/support/window_manager.sh
"$wm" start "$work/display" 1400x880 >/dev/null
trap '"$wm" stop "$work/display"; "$root/tests/support/private_server.sh" stop "$work/server"; rm -rf "$work"' EXIT
env $(cat "$work/display/display.env") QT_QPA_PLATFORM=xcb \
  "$build/src/ui/vendrill_screenshot" "$db" /srv/firebird/sales.fbk "$root/docs/screenshot.png"
echo "wrote $root/docs/screenshot.png"
