#!/usr/bin/env python3
"""A backup proven by a test restore: vendrill-cli backup --verify against the
same three steps done with fbsvcmgr (backup; restore into a new database;
repair with validate and full), on the same database and private server,
alternating runs, medians and their ratio. Both back up and restore with
verbose output (the proof reads it to compare the records per table);
vendrill-cli also drops its scratch database, which fbsvcmgr's chain leaves
to the untimed clean-up between runs.

Firebird 3 runs serial; Firebird 5 runs with 4 workers on both sides, through
the tarball's own client library and fbsvcmgr.

usage: bench/proof_bench.py BUILD_DIR [--rows N] [--runs N] [--servers 3,5]
BUILD_DIR holds a release build with vendrill-cli.
"""
import argparse
import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_bench import alternate, remove, report  # noqa: E402
from private_server import private_server  # noqa: E402

WORKERS = 4


def make_rows(location, rows, env):
    """Two tables of the given rows between them (two thirds and one third)
    and a small one, with a primary key each, so the restore builds indexes."""
    first, second = rows * 2 // 3, rows - rows * 2 // 3
    script = f"""
create database '{location}' page_size 16384;
create table orders (id integer not null primary key, note varchar(60), amount numeric(18,2));
create table lines_ (id integer not null primary key, text_ varchar(60));
create table small (id integer);
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < {first}) do begin
    insert into orders values (:i, 'order number ' || :i, :i * 1.5); i = i + 1; end end^
execute block as declare i integer = 0; begin
  while (i < {second}) do begin insert into lines_ values (:i, 'line ' || :i); i = i + 1; end end^
execute block as declare i integer = 0; begin
  while (i < 123) do begin insert into small values (:i); i = i + 1; end end^
set term ;^
commit;
"""
    subprocess.run(["isql-fb", "-q", "-bail"], input=script.encode(), env=env, check=True,
                   stdout=subprocess.DEVNULL)


def bench(version, cli, args):
    with private_server(f"vendrill-proof-bench-{version}-", version) as (server, env):
        host, data = server["VENDRILL_TEST_SERVER"], server["VENDRILL_TEST_DATA"]
        user, password = server["VENDRILL_TEST_USER"], server["VENDRILL_TEST_PASSWORD"]
        database, fbk, target = (os.path.join(data, n) for n in ("rows.fdb", "rows.fbk", "new.fdb"))
        fbsvcmgr = "fbsvcmgr"
        run_env = dict(env)
        if version == "5":
            fbsvcmgr = os.path.join(server["ROOT"], "bin", "fbsvcmgr")
            run_env["LD_LIBRARY_PATH"] = os.path.join(server["ROOT"], "lib")
        started = time.perf_counter()
        make_rows(f"{host}:{database}", args.rows, env)
        print(f"{args.rows} rows made in {time.perf_counter() - started:.0f} s; "
              f"database {os.path.getsize(database) / 2**20:.0f} MiB", flush=True)
        # A fresh database is still being written back by the kernel.
        subprocess.run(["sync"], check=True)
        time.sleep(5)

        workers = version == "5"
        cli_command = [cli, "backup", "--database", f"{host}:{database}", "--backup-file", fbk,
                       "--verify", "--no-progress",
                       "--parallel-workers", str(WORKERS if workers else 1)]
        service = f"{fbsvcmgr} {host}:service_mgr user {user} password {password}"
        backup_workers = f" bkp_parallel_workers {WORKERS}" if workers else ""
        restore_workers = f" res_parallel_workers {WORKERS}" if workers else ""
        chain = (f"{service} action_backup dbname {database} bkp_file {fbk} verbose{backup_workers}"
                 f" && {service} action_restore bkp_file {fbk} dbname {target} res_create"
                 f" verbose{restore_workers}"
                 f" && {service} action_repair dbname {target} rpr_validate_db rpr_full")
        commands = {
            "vendrill-cli backup --verify": (cli_command, {"env": run_env}),
            "fbsvcmgr backup, restore, validate": (["sh", "-c", chain], {"env": run_env}),
        }

        def clean():
            remove(fbk)
            remove(target)
            for left in glob.glob(os.path.join(data, "rows.proof-*")):
                sys.exit(f"a scratch database was left: {left}")

        results = alternate(commands, args.runs, clean)
        title = f"Firebird {version}" + (f", {WORKERS} workers" if workers else ", serial")
        report(f"{title}, {args.rows} rows:", results, "fbsvcmgr backup, restore, validate")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--servers", default="3,5")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")
    for version in args.servers.split(","):
        bench(version, cli, args)


if __name__ == "__main__":
    main()
