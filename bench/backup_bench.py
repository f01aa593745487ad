#!/usr/bin/env python3
"""Times a verbose backup through vendrill-cli against gbak -b -v -se on the
same database and server, alternating runs, and prints the ratio of the
medians; also the CLI's peak memory for each database.

usage: bench/backup_bench.py BUILD_DIR [--runs N] [--server 3|4]
BUILD_DIR holds a release build (scripts/run.sh makes one in build/).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_server import add_server_argument, private_server  # noqa: E402


def isql(location, env, script):
    subprocess.run(["isql-fb", "-q", "-bail"], input=script.encode(), env=env, check=True,
                   stdout=subprocess.DEVNULL)


# Names that do not come in the order of the ids, for an index that the
# server has to sort.
SCATTERED_NAMES = "'row ' || (:i * 7919 - :i / 3)"


def create_big_table(location, env, rows, names="'row ' || :i", after=""):
    """Creates the database at location with one table, big, of rows rows
    (id, a name made by the names expression of :i, an amount); then runs the
    statements of after (indices) and commits."""
    isql(location, env, f"""
create database '{location}';
create table big (id integer not null primary key, name varchar(40), amount numeric(12,2));
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < {rows}) do begin
    insert into big values (:i, {names}, :i * 0.5); i = i + 1; end end^
set term ;^
commit;
{after}
commit;
""")


def make_databases(server, env):
    rows = server["VENDRILL_TEST_SERVER"] + ":" + os.path.join(server["VENDRILL_TEST_DATA"], "rows.fdb")
    create_big_table(rows, env, 1000000)
    tables = server["VENDRILL_TEST_SERVER"] + ":" + os.path.join(server["VENDRILL_TEST_DATA"], "tables.fdb")
    ddl = [f"create database '{tables}';"]
    for t in range(400):
        columns = ", ".join(f"c{c} integer" for c in range(40))
        ddl.append(f"create table t{t} (id integer not null primary key, {columns});")
        ddl.append(f"create index t{t}_c0 on t{t}(c0);")
    ddl.append("commit;")
    isql(tables, env, "\n".join(ddl) + "\n")
    return {"a million rows": rows, "400 tables": tables}


def timed(command, env):
    start = time.perf_counter()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = 0
    for _ in proc.stdout:
        lines += 1
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(command)}\n{err.decode(errors='replace')}")
    return elapsed, usage.ru_maxrss, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    add_server_argument(parser)
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")

    with private_server("vendrill-bench-", args.server) as (server, env):
        databases = make_databases(server, env)
        host = server["VENDRILL_TEST_SERVER"]
        for label, location in databases.items():
            path = location.split(":", 1)[1]
            backup = path + ".fbk"
            ours, theirs, memory = [], [], []
            lines = 0
            for run in range(args.runs):
                pair = [("cli", [cli, "backup", "--database", location, "--backup-file", backup]),
                        ("gbak", ["gbak", "-b", "-v", "-se", host + ":service_mgr", path, backup])]
                if run % 2:
                    pair.reverse()
                for name, command in pair:
                    if os.path.exists(backup):
                        os.remove(backup)
                    elapsed, rss, count = timed(command, env)
                    if name == "cli":
                        ours.append(elapsed)
                        memory.append(rss)
                        lines = count
                    else:
                        theirs.append(elapsed)
            ratio = statistics.median(ours) / statistics.median(theirs)
            print(f"{label}: {lines} output lines; vendrill-cli median {statistics.median(ours):.2f} s, "
                  f"gbak median {statistics.median(theirs):.2f} s, ratio {ratio:.3f}; "
                  f"vendrill-cli peak memory {max(memory) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
