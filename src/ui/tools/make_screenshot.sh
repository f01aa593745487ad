#!/usr/bin/env bash
# Renders docs/screenshot.png: a private server, a small database, one real
# backup through the desktop program under Xvfb.
#   make_screenshot.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
cmake --build "$build" --target vendrill_screenshot
work=$(mktemp -d)
trap '"$root/tests/support/private_server.sh" stop "$work/server"; rm -rf "$work"' EXIT
"$root/tests/support/private_server.sh" start "$work/server" >/dev/null
set -a
. "$work/server/server.env"
set +a
export ISC_USER=$VENDRILL_TEST_USER ISC_PASSWORD=$VENDRILL_TEST_PASSWORD
export FIREBIRD_LOCK=$work/server/client-lock
db=$VENDRILL_TEST_SERVER:$VENDRILL_TEST_DATA/sales.fdb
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
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x880x24" \
  "$build/src/ui/vendrill_screenshot" "$db" "$VENDRILL_TEST_DATA/sales.fbk" "$root/docs/screenshot.png"
echo "wrote $root/docs/screenshot.png"
