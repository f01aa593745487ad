#!/usr/bin/env bash
# Backs up and restores a small database through the client library's
# embedded engine (no server), using vendrill-cli from the given build folder.
set -euo pipefail
build=${1:?build folder}
cli=$build/src/cli/vendrill-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/vendrill-example.XXXXXX")
# The embedded engine needs a lock folder it may write.
export FIREBIRD_LOCK=$work/lock
mkdir -p "$FIREBIRD_LOCK"
export ISC_USER=SYSDBA ISC_PASSWORD=

echo "== creating $work/shop.fdb"
isql-fb -q -bail <<SQL
create database '$work/shop.fdb';
create table product (id integer not null primary key, name varchar(40), price numeric(10,2));
set term ^;
execute block as declare i integer = 0; begin
  while (i < 1000) do begin
    insert into product values (:i, 'product ' || :i, :i * 0.25); i = i + 1; end end^
set term ;^
commit;
SQL

echo "== vendrill-cli backup"
"$cli" backup --database "$work/shop.fdb" --backup-file "$work/shop.fbk"
echo "== vendrill-cli restore"
"$cli" restore --database "$work/restored.fdb" --backup-file "$work/shop.fbk" --page-size 16384
echo "== rows in the restored database"
echo "select count(*) as products from product;" | isql-fb -q "$work/restored.fdb"
echo "(files left in $work)"
