#!/usr/bin/env python3
"""Parallel workers on the private Firebird 5 server: a database of a few
million rows backed up and restored by vendrill-cli and by the tarball's
fbsvcmgr, alternating runs, medians and their ratios:

1. vendrill-cli with 1, 2, 4 and 8 workers (what the default rests on);
2. vendrill-cli's default against a serial fbsvcmgr, backup and restore;
3. vendrill-cli against fbsvcmgr with the same number of workers;
4. 4 workers through the machine's own client library (Debian 12's
   Firebird 3 client, which refuses the workers item itself), against
   fbsvcmgr with 4 workers on the Firebird 5 client: vendrill-cli of this
   build, the same on the Firebird 5 client, and, given --before-cli, a
   vendrill-cli built before it passed the item on (it then ran serial).

Both print the verbose output (vendrill-cli always does); sections 1 to 3
use the Firebird 5 client library of the tarball.

usage: VENDRILL_FB5_TARBALL=... bench/parallel_bench.py BUILD_DIR [--rows N] [--runs N]
                                                        [--sections 1,2,3,4] [--before-cli FILE]
BUILD_DIR holds a release build with vendrill-cli.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_bench import alternate, remove, report  # noqa: E402
from private_server import private_server  # noqa: E402


def make_rows(location, rows, env):
    """Two tables of the given rows between them (two thirds and one third),
    on 16 KiB pages, and a small one."""
    first, second = rows * 2 // 3, rows - rows * 2 // 3
    script = f"""
create database '{location}' page_size 16384;
create table orders (id integer not null primary key, note varchar(60), amount numeric(18,2),
  made timestamp);
create table lines_ (id integer, text_ varchar(60));
create table small (id integer);
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < {first}) do begin
    insert into orders values (:i, 'order number ' || :i, :i * 1.5, current_timestamp);
    i = i + 1; end end^
execute block as declare i integer = 0; begin
  while (i < {second}) do begin insert into lines_ values (:i, 'line ' || :i); i = i + 1; end end^
execute block as declare i integer = 0; begin
  while (i < 123) do begin insert into small values (:i); i = i + 1; end end^
set term ;^
commit;
"""
    subprocess.run(["isql-fb", "-q", "-bail"], input=script.encode(), env=env, check=True,
                   stdout=subprocess.DEVNULL)


def Workers(count):
    return f"{count} worker" + ("s" if count > 1 else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=3_000_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sections", default="1,2,3")
    parser.add_argument("--before-cli", help="a vendrill-cli to compare in section 4")
    args = parser.parse_args()
    sections = {int(n) for n in args.sections.split(",")}
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")

    with private_server("vendrill-parallel-bench-", "5") as (server, env):
        host, data, root = server["VENDRILL_TEST_SERVER"], server["VENDRILL_TEST_DATA"], server["ROOT"]
        user, password = server["VENDRILL_TEST_USER"], server["VENDRILL_TEST_PASSWORD"]
        plain = {"env": env}
        client = os.path.join(root, "lib", "libfbclient.so.2")
        database, fbk, target = (os.path.join(data, n) for n in ("rows.fdb", "rows.fbk", "new.fdb"))
        started = time.perf_counter()
        make_rows(f"{host}:{database}", args.rows, env)
        print(f"{args.rows} rows made in {time.perf_counter() - started:.0f} s; "
              f"database {os.path.getsize(database) / 2**20:.0f} MiB", flush=True)
        # A fresh database is still being written back by the kernel.
        subprocess.run(["sync"], check=True)
        time.sleep(5)

        def cli_backup(*extra, library=client, program=cli):
            return ([program, "backup", "--client-library", library, "--database",
                     f"{host}:{database}", "--backup-file", fbk, *extra], plain)

        def cli_restore(*extra, library=client, program=cli):
            return ([program, "restore", "--client-library", library, "--database",
                     f"{host}:{target}", "--backup-file", fbk, "--page-size", "16384",
                     *extra], plain)

        def fbsvcmgr(*switches):
            return ([os.path.join(root, "bin", "fbsvcmgr"), f"{host}:service_mgr", "user", user,
                     "password", password, *switches, "verbose"], plain)

        def fb_backup(*extra):
            return fbsvcmgr("action_backup", "dbname", database, "bkp_file", fbk, *extra)

        def fb_restore(*extra):
            return fbsvcmgr("action_restore", "bkp_file", fbk, "dbname", target,
                            "res_page_size", "16384", "res_create", *extra)

        def both(title, backups, restores, reference):
            results = alternate(backups, args.runs, lambda: remove(fbk))
            report(f"{title}, backup:", results, reference)
            remove(fbk)
            subprocess.run(fb_backup()[0], env=env, check=True, stdout=subprocess.DEVNULL)
            results = alternate(restores, args.runs, lambda: remove(target))
            report(f"{title}, restore:", results, reference)

        if 1 in sections:
            both("vendrill-cli by workers",
                 {Workers(w): cli_backup("--parallel-workers", str(w)) for w in (1, 2, 4, 8)},
                 {Workers(w): cli_restore("--parallel-workers", str(w)) for w in (1, 2, 4, 8)},
                 Workers(1))
        if 2 in sections:
            both("vendrill-cli default against serial fbsvcmgr",
                 {"vendrill-cli default": cli_backup(), "fbsvcmgr serial": fb_backup()},
                 {"vendrill-cli default": cli_restore(), "fbsvcmgr serial": fb_restore()},
                 "fbsvcmgr serial")
        if 3 in sections:
            both("the same workers (4)",
                 {"vendrill-cli 4": cli_backup("--parallel-workers", "4"),
                  "fbsvcmgr 4": fb_backup("bkp_parallel_workers", "4")},
                 {"vendrill-cli 4": cli_restore("--parallel-workers", "4"),
                  "fbsvcmgr 4": fb_restore("res_parallel_workers", "4")},
                 "fbsvcmgr 4")
        if 4 in sections:
            old = server["VENDRILL_TEST_MACHINE_CLIENT"]
            print(f"the machine's client library: {os.path.realpath(old)}")
            kinds = {"vendrill-cli 4, Firebird 3 client": {"library": old},
                     "vendrill-cli 4, Firebird 5 client": {}}
            if args.before_cli:
                kinds["vendrill-cli 4 before, Firebird 3 client"] = {
                    "library": old, "program": os.path.abspath(args.before_cli)}
            backups = {name: cli_backup("--parallel-workers", "4", **k) for name, k in kinds.items()}
            restores = {name: cli_restore("--parallel-workers", "4", **k)
                        for name, k in kinds.items()}
            backups["fbsvcmgr 4"] = fb_backup("bkp_parallel_workers", "4")
            restores["fbsvcmgr 4"] = fb_restore("res_parallel_workers", "4")
            # What each asks for and what the server says it runs on.
            for name, (command, kwargs) in backups.items():
                remove(fbk)
                out = subprocess.run(command, **kwargs, check=True, capture_output=True).stdout
                said = [line for line in out.decode(errors="replace").splitlines()
                        if line.startswith("Vendrill:") or "parallel workers" in line]
                print(f"  {name}: " + " | ".join(said))
            both("4 workers through the machine's Firebird 3 client", backups, restores,
                 "fbsvcmgr 4")


if __name__ == "__main__":
    main()
