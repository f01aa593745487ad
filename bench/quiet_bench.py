#!/usr/bin/env python3
"""How long vendrill-cli's status line stands still while the server writes
nothing: a backup and a restore of one large table with a wide index (the
restore's build of the index is a long stretch without an output line), on a
pseudo-terminal, against the private server. For each run it prints the
longest gap between two output lines and the longest gap between two drawings
of the status line; the second stays near the bulk query's time-out (about a
second) however long the first is.

    bench/quiet_bench.py BUILD [--rows N] [--server 3|4]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backup_bench import SCATTERED_NAMES, create_big_table  # noqa: E402
from private_server import add_server_argument, private_server  # noqa: E402
import terminal  # noqa: E402

STATUS = b"\r\x1b[K"


def run_on_terminal(command, env):
    """Runs the command on a pseudo-terminal; gives the times (seconds since
    the start) of the output lines and of the status line's drawings."""
    lines, draws = [], []

    def take(now, data):
        lines.extend([now] * data.count(b"\n"))
        draws.extend([now] * data.count(STATUS))

    length = terminal.run_on_terminal(command, env, take)
    return lines, draws, length


def longest_gap(times):
    return max((b - a for a, b in zip(times, times[1:])), default=0.0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=3000000)
    add_server_argument(parser)
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")
    with private_server("vendrill-quiet-", args.server) as (server, env):
        env = dict(env, XDG_STATE_HOME=os.path.join(server["VENDRILL_TEST_DATA"], "state"))
        host = server["VENDRILL_TEST_SERVER"]
        path = os.path.join(server["VENDRILL_TEST_DATA"], "quiet.fdb")
        create_big_table(host + ":" + path, env, args.rows, SCATTERED_NAMES,
                         "create index big_wide on big computed by (lpad(name, 180, name || '-'));")
        backup = path + ".fbk"
        restored = path + ".restored.fdb"
        runs = {
            "backup": [cli, "backup", "--database", host + ":" + path, "--backup-file", backup],
            "restore": [cli, "restore", "--database", host + ":" + restored,
                        "--backup-file", backup],
        }
        print(f"{args.rows} rows, one wide index; gaps in seconds")
        print("run       length   longest without a line   longest without a redraw")
        for kind, command in runs.items():
            lines, draws, length = run_on_terminal(command, env)
            print(f"{kind:8} {length:7.1f}   {longest_gap(lines):22.1f}   "
                  f"{longest_gap(draws):24.1f}")


if __name__ == "__main__":
    main()
