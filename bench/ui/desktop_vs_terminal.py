#!/usr/bin/env python3
"""Times a verbose backup through the desktop program (Start pressed as a
user would) against the terminal front end vendrill-cli on the same private
server, alternating runs, and prints the ratio of the median wall times: of
whole processes, and of the desktop run alone from the click on Start to its
end.

usage: bench/ui/desktop_vs_terminal.py BUILD_DIR [--runs N] [--server 3|4]
           [--database tables|rows] [--tables N] [--display xvfb|offscreen]
The database: 2,000 tables (about 90,000 output lines, the default) or a
million rows (a few hundred lines). The desktop program's windows go to an
X server of the benchmark's own (Xvfb with openbox, the default) or
offscreen. BUILD_DIR holds a release build with the target desktop_backup
built.
"""
import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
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


def create_tables_database(location, env, count):
    """Tables of eight columns and an index each: about 45 verbose lines a table."""
    ddl = [f"create database '{location}';"]
    for t in range(count):
        columns = ", ".join(f"c{c} integer" for c in range(8))
        ddl.append(f"create table t{t} (id integer not null primary key, {columns});")
        ddl.append(f"create index t{t}_c0 on t{t}(c0);")
        if t % 100 == 99:
            ddl.append("commit;")
    ddl.append("commit;")
    subprocess.run(["isql-fb", "-q", "-bail"], input="\n".join(ddl).encode() + b"\n", env=env,
                   check=True, stdout=subprocess.DEVNULL)


@contextlib.contextmanager
def window_manager_display():
    """A display of Xvfb with openbox (tests/support/window_manager.sh)."""
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "tests", "support", "window_manager.sh")
    folder = tempfile.mkdtemp(prefix="vendrill-bench-display-")
    try:
        subprocess.run([script, "start", folder], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "display.env")) as env_file:
            yield env_file.read().strip().split("=", 1)[1]
    finally:
        subprocess.run([script, "stop", folder], check=False)
        shutil.rmtree(folder, ignore_errors=True)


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
    parser.add_argument("--database", choices=["tables", "rows"], default="tables")
    parser.add_argument("--tables", type=int, default=2000)
    parser.add_argument("--display", choices=["xvfb", "offscreen"], default="xvfb")
    add_server_argument(parser)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cli = os.path.join(build, "src", "cli", "vendrill-cli")
    desktop = os.path.join(build, "bench", "ui", "desktop_backup")
    for program in (cli, desktop):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing {program}: build the targets vendrill-cli and desktop_backup")

    with contextlib.ExitStack() as stack:
        server, env = stack.enter_context(private_server("vendrill-desktop-bench-", args.server))
        if args.display == "xvfb":
            env["QT_QPA_PLATFORM"] = "xcb"
            env["DISPLAY"] = stack.enter_context(window_manager_display())
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        name = "tables.fdb" if args.database == "tables" else "rows.fdb"
        path = os.path.join(server["VENDRILL_TEST_DATA"], name)
        location = server["VENDRILL_TEST_SERVER"] + ":" + path
        if args.database == "tables":
            create_tables_database(location, env, args.tables)
        else:
            create_rows_database(location, env)
        backup = path + ".fbk"
        # One untimed backup first, so that both sides find the database as warm.
        timed([cli, "backup", "--database", location, "--backup-file", backup], env)
        times = {"desktop": [], "terminal": []}
        clicks = []  # the desktop run alone, from the click on Start to its end
        lines = 0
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
                    lines = int(output.split(" lines")[0])
        desktop_median = statistics.median(times["desktop"])
        terminal_median = statistics.median(times["terminal"])
        click_median = statistics.median(clicks)
        what = f"{args.tables} tables" if args.database == "tables" else "a million rows"
        print(f"{what}, {lines} lines, {args.display}, {args.runs} runs each: "
              f"desktop median {desktop_median:.2f} s "
              f"(of which the run from the click on Start {click_median:.2f} s), "
              f"terminal median {terminal_median:.2f} s")
        print(f"desktop/terminal ratio {desktop_median / terminal_median:.3f} whole processes, "
              f"{click_median / terminal_median:.3f} from the click (at most 1.10)")


if __name__ == "__main__":
    main()
