#!/usr/bin/env python3
"""Measures how well vendrill-cli's status line estimates a run: for the
benchmark databases, the percent it shows at each quarter of the run's real
time, on a first run (no history: a backup goes by the sizes read from the
system tables where they bound the work, else it shows no percent before
its end, as a restore without history does: "-") and on a second run (the
history of the first).

Then it times backups of the database with the most output lines on the
terminal with the status line against --no-progress, alternating, and prints
the ratio of the medians: what following the progress costs a run.

usage: bench/progress_bench.py BUILD_DIR [--rounds N] [--cost-runs N]
Each round measures a first and a second run afresh (the history is removed
before it). BUILD_DIR holds a release build (scripts/run.sh makes one in build/).
"""
import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backup_bench import make_databases  # noqa: E402
from private_server import private_server  # noqa: E402
import terminal  # noqa: E402

STATUS = re.compile(rb"\r\x1b\[K(\d+)%")


def run_on_terminal(command, env):
    """Runs the command on a pseudo-terminal; returns (seconds since start,
    percent) for each status line drawn, and the run's length."""
    seen, pending = [], b""

    def take(now, data):
        nonlocal pending
        pending += data
        end = 0
        for match in STATUS.finditer(pending):
            seen.append((now, int(match.group(1))))
            end = match.end()
        # Only what may be the start of a status line cut off by the read.
        pending = pending[end:][-16:]

    return seen, terminal.run_on_terminal(command, env, take)


def quarters(seen, length):
    """The percent shown at 25, 50, 75 and 100 percent of the run's time."""
    marks = []
    for quarter in (0.25, 0.5, 0.75, 1.0):
        shown = [p for t, p in seen if t <= quarter * length + 1e-9]
        marks.append(shown[-1] if shown else None)
    return marks


def text(marks):
    return " / ".join("-" if m is None else f"{m}%" for m in marks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--cost-runs", type=int, default=5)
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")
    state = tempfile.mkdtemp(prefix="vendrill-progress-state-")
    try:
        with private_server("vendrill-progress-") as (server, env):
            env = dict(env, XDG_STATE_HOME=state)
            databases = make_databases(server, env)
            print("run                          first run: 25/50/75/100 %     second run")
            for label, location in databases.items():
                path = location.split(":", 1)[1]
                backup = path + ".fbk"
                restored = path + ".restored.fdb"
                host = server["VENDRILL_TEST_SERVER"]
                for kind, _ in [(k, r) for r in range(args.rounds) for k in ("backup", "restore")]:
                    if kind == "backup":
                        shutil.rmtree(os.path.join(state, "Vendrill"), ignore_errors=True)
                    results = []
                    # A run without the status line keeps no history; it
                    # warms the server's caches, so the two measured runs
                    # differ in their history only.
                    for run in range(3):
                        if kind == "backup":
                            if os.path.exists(backup):
                                os.remove(backup)
                            command = [cli, "backup", "--database", location, "--backup-file", backup]
                        else:
                            if os.path.exists(restored):
                                os.remove(restored)
                            command = [cli, "restore", "--database", host + ":" + restored,
                                       "--backup-file", backup]
                        if run == 0:
                            command.append("--no-progress")
                        seen, length = run_on_terminal(command, env)
                        if run > 0:
                            results.append((quarters(seen, length), length))
                    (first, t1), (second, t2) = results
                    print(f"{kind} of {label:16} {text(first):24} ({t1:.1f} s)   "
                          f"{text(second):24} ({t2:.1f} s)")
            if args.cost_runs <= 0:
                return
            location = databases["400 tables"]
            backup = location.split(":", 1)[1] + ".fbk"
            times = {True: [], False: []}
            for run in range(2 * args.cost_runs):
                progress = run % 2 == 0
                if os.path.exists(backup):
                    os.remove(backup)
                command = [cli, "backup", "--database", location, "--backup-file", backup]
                if not progress:
                    command.append("--no-progress")
                times[progress].append(run_on_terminal(command, env)[1])
            ratio = statistics.median(times[True]) / statistics.median(times[False])
            print(f"400 tables on a terminal: with the status line median "
                  f"{statistics.median(times[True]):.2f} s, --no-progress "
                  f"{statistics.median(times[False]):.2f} s, ratio {ratio:.3f}")
    finally:
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    main()
