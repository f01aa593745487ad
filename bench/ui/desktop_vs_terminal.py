#!/usr/bin/env python3
"""Times a verbose backup of a million-row database through the desktop
program (its windows offscreen, Start pressed as a user would) against the
terminal front end vendrill-cli on the same private server, alternating
runs, and prints the ratio of the median wall times: of whole processes,
and of the desktop run alone from the click on Start to its end.

usage: bench/ui/desktop_vs_terminal.py BUILD_DIR [--runs N] [--server 3|4]
BUILD_DIR holds a release build with the target desktop_backup built.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from private_server import add_server_argument, private_server  # noqa: E402


def create_rows_database(location, env):
    script = f"""
create database '{location}';
create table sales (id integer not null primary key, item varchar(40), price numeric(12,2),
  sold timestamp);
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 1000000) do begin
    insert into sales values (:i, 'item ' || mod(:i, 997), :i * 0.25,
      dateadd(:i second to timestamp '2024-01-01 00:00:00'));
    i = i + 1; end end^
set term ;^
commit;
"""
    subprocess.run(["isql-fb", "-q", "-bail"], input=script.encode(), env=env, check=True,
                   stdout=subprocess.DEVNULL)


def timed(command, env):
    """The process's wall time and its standard output."""
    start = time.perf_counter()
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{done.stderr.decode(errors='replace')}")
    return elapsed, done.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=9)
    add_server_argument(parser)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cli = os.path.join(build, "src", "cli", "vendrill-cli")
    desktop = os.path.join(build, "bench", "ui", "desktop_backup")
    for program in (cli, desktop):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing {program}: build the targets vendrill-cli and desktop_backup")

    with private_server("vendrill-desktop-bench-", args.server) as (server, env):
        env["QT_QPA_PLATFORM"] = "offscreen"
        path = os.path.join(server["VENDRILL_TEST_DATA"], "rows.fdb")
        location = server["VENDRILL_TEST_SERVER"] + ":" + path
        create_rows_database(location, env)
        backup = path + ".fbk"
        # One untimed backup first, so that both sides find the database as warm.
        timed([cli, "backup", "--database", location, "--backup-file", backup], env)
        times = {"desktop": [], "terminal": []}
        clicks = []  # the desktop run alone, from the click on Start to its end
        for run in range(args.runs):
            pair = [("terminal", [cli, "backup", "--database", location, "--backup-file", backup]),
                    ("desktop", [desktop, location, backup])]
            if run % 2:
                pair.reverse()
            for name, command in pair:
                if os.path.exists(backup):
                    os.remove(backup)
                elapsed, output = timed(command, env)
                times[name].append(elapsed)
                if name == "desktop":
                    clicks.append(float(output.split("run ")[1].split(" s")[0]))
        desktop_median = statistics.median(times["desktop"])
        terminal_median = statistics.median(times["terminal"])
        click_median = statistics.median(clicks)
        print(f"a million rows, {args.runs} runs each: desktop median {desktop_median:.2f} s "
              f"(of which the run from the click on Start {click_median:.2f} s), "
              f"terminal median {terminal_median:.2f} s")
        print(f"desktop/terminal ratio {desktop_median / terminal_median:.3f} whole processes, "
              f"{click_median / terminal_median:.3f} from the click (at most 1.10)")


if __name__ == "__main__":
    main()
