#!/usr/bin/env python3
"""Times a job of 20 small databases on one server through `vendrill-cli run`,
at parallel 1 and parallel 4, against the same backups made one vendrill-cli
call at a time from a shell loop; prints the medians and their ratios. Every
backup is kept here, in a fresh folder each run; the job writes its logs too.

usage: bench/job_bench.py BUILD_DIR [--runs N] [--databases N] [--server 3|4|5]
BUILD_DIR holds a release build (scripts/run.sh makes one in build/).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_server import add_server_argument, private_server  # noqa: E402


def make_databases(server, env, count):
    locations = []
    for i in range(count):
        location = (server["VENDRILL_TEST_SERVER"] + ":" +
                    os.path.join(server["VENDRILL_TEST_DATA"], f"job{i:02d}.fdb"))
        script = f"""
create database '{location}';
create table items (id integer not null primary key, name varchar(40), amount numeric(12,2));
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 2000) do begin
    insert into items values (:i, 'item ' || :i, :i * 0.25); i = i + 1; end end^
set term ;^
commit;
"""
        subprocess.run(["isql-fb", "-q", "-bail"], input=script.encode(), env=env, check=True,
                       stdout=subprocess.DEVNULL)
        locations.append(location)
    return locations


def job_file(folder, locations, parallel):
    lines = [f"parallel = {parallel}", f"log_folder = '{folder}/logs'", "", "[defaults]",
             "password_env = 'ISC_PASSWORD'", f"local_folder = '{folder}/backups'"]
    for i, location in enumerate(locations):
        lines += ["", "[[database]]", f"name = 'db{i:02d}'", f"location = '{location}'"]
    path = os.path.join(folder, f"job{parallel}.toml")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, 0o600)
    return path


def timed(command, env, cwd):
    start = time.perf_counter()
    proc = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{proc.stderr.decode(errors='replace')}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--databases", type=int, default=20)
    add_server_argument(parser)
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")

    with private_server("vendrill-bench-", args.server) as (server, env):
        if server["VERSION"] == "5":
            env["LD_LIBRARY_PATH"] = os.path.join(server["ROOT"], "lib")
        locations = make_databases(server, env, args.databases)
        work = tempfile.mkdtemp(prefix="vendrill-job-bench-")
        loop = " ".join(
            f"{cli} backup --database '{location}' --local-backup backups/db{i:02d}.fbk || exit 1;"
            for i, location in enumerate(locations))
        kinds = {
            "shell loop": ["/bin/bash", "-c", loop],
            "job, parallel 1": [cli, "run", job_file(work, locations, 1)],
            "job, parallel 4": [cli, "run", job_file(work, locations, 4)],
        }
        times = {kind: [] for kind in kinds}
        try:
            for run in range(args.runs):
                # Alternating, so that a busy moment of the machine falls on each.
                order = list(kinds) if run % 2 == 0 else list(reversed(kinds))
                for kind in order:
                    for sub in ("backups", "logs"):
                        shutil.rmtree(os.path.join(work, sub), ignore_errors=True)
                        os.makedirs(os.path.join(work, sub))
                    times[kind].append(timed(kinds[kind], env, work))
                    made = len(os.listdir(os.path.join(work, "backups")))
                    if made != len(locations):
                        sys.exit(f"{kind} made {made} backups, not {len(locations)}")
        finally:
            shutil.rmtree(work, ignore_errors=True)
        base = statistics.median(times["shell loop"])
        print(f"{len(locations)} databases, {args.runs} runs each, medians:")
        for kind, values in times.items():
            median = statistics.median(values)
            print(f"  {kind:16} {median:6.2f} s  {median / base:5.2f}x the shell loop"
                  f"  ({median / len(locations) * 1000:.0f} ms a database)")


if __name__ == "__main__":
    main()
