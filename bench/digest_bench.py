#!/usr/bin/env python3
"""What the SHA-256 of a backup kept on this machine costs: a backup of a
million rows by vendrill-cli --local-backup with its checksum and without,
and its restore from this machine checked against the checksum file and
not (the file moved aside), alternating runs, on a private server of a
chosen Firebird version. Prints each one's median wall time and the CLI's
own CPU time (user and system), and the ratios; the aim is at most 1.02x.

BUILD_DIR holds a release build configured with -DVENDRILL_BENCH_SWITCHES=ON:
only such a build leaves the checksum out when VENDRILL_BENCH_NO_DIGEST=1
is set (the script checks that it does).

usage: bench/digest_bench.py BUILD_DIR [--server 3|4|5] [--runs N] [--rows N]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kept_here_bench import make_rows  # noqa: E402
from private_server import add_server_argument, private_server  # noqa: E402


def timed(command, env):
    """Runs a command to its end: its wall time and its own CPU seconds."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}\n{err.decode(errors='replace')}")
    return elapsed, usage.ru_utime + usage.ru_stime


def alternate(steps, runs):
    """Runs the named steps in turn, the order rotating each round."""
    names = list(steps)
    results = {name: [] for name in names}
    for r in range(runs):
        for name in names[r % len(names):] + names[:r % len(names)]:
            results[name].append(steps[name]())
    return results


def report(title, results, reference):
    print(title)
    wall = {n: statistics.median(t[0] for t in ts) for n, ts in results.items()}
    cpu = {n: statistics.median(t[1] for t in ts) for n, ts in results.items()}
    for name in results:
        print(f"  {name}: median {wall[name]:.2f} s over {len(results[name])} runs "
              f"({wall[name] / wall[reference]:.3f}x {reference}), "
              f"CPU of vendrill-cli {cpu[name]:.2f} s ({cpu[name] / cpu[reference]:.2f}x)")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    add_server_argument(parser)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=1_000_000)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")

    with private_server(f"vendrill-digest-{args.server}-", args.server) as (server, env):
        host, data = server["VENDRILL_TEST_SERVER"], server["VENDRILL_TEST_DATA"]
        root = server.get("ROOT")
        client = ["--client-library", os.path.join(root, "lib", "libfbclient.so.2")] if root else []
        database = os.path.join(data, "rows.fdb")
        restored = os.path.join(data, "restored.fdb")
        local = os.path.join(data, "..", "digest.fbk")
        sidecar, aside = local + ".sha256", local + ".sha256-aside"
        make_rows(f"{host}:{database}", args.rows, env)
        subprocess.run(["sync"], check=True)
        without = dict(env, VENDRILL_BENCH_NO_DIGEST="1")
        backup = [cli, "backup", *client, "--database", f"{host}:{database}", "--local-backup",
                  local]
        restore = [cli, "restore", *client, "--database", f"{host}:{restored}", "--local-backup",
                   local]

        def fresh_backup(environment):
            for path in (local, sidecar):
                if os.path.exists(path):
                    os.remove(path)
            return timed(backup, environment)

        # The build must be one that can leave the checksum out.
        fresh_backup(without)
        if os.path.exists(sidecar):
            sys.exit(f"{cli} writes the checksum always: configure BUILD_DIR with "
                     "-DVENDRILL_BENCH_SWITCHES=ON")
        fresh_backup(env)
        subprocess.run(["sha256sum", "--quiet", "-c", os.path.basename(sidecar)],
                       cwd=os.path.dirname(sidecar), check=True)
        size = os.path.getsize(local)

        title = f"Firebird {args.server}, {args.rows:,} rows, a {size / 1e6:.1f} MB backup"
        results = alternate({"with the checksum": lambda: fresh_backup(env),
                             "without the checksum": lambda: fresh_backup(without)}, args.runs)
        report(f"{title}, backup kept here:", results, "without the checksum")

        fresh_backup(env)
        shutil.copyfile(sidecar, aside)

        def restore_run(checked):
            if os.path.exists(restored):
                os.remove(restored)
            if checked:
                shutil.copyfile(aside, sidecar)
            elif os.path.exists(sidecar):
                os.remove(sidecar)
            return timed(restore, env)

        results = alternate({"checked": lambda: restore_run(True),
                             "not checked": lambda: restore_run(False)}, args.runs)
        report(f"{title}, restore from this machine:", results, "not checked")
        for path in (local, sidecar, aside, restored):
            if os.path.exists(path):
                os.remove(path)


if __name__ == "__main__":
    main()
