#!/usr/bin/env python3
"""Times vendrill-cli and the desktop program against fbsvcmgr on the same
private server and databases, alternating runs, and prints the medians and
their ratios:

1. a verbose backup of a database of 200 tables through a loopback proxy that
   delays each direction (5 ms: about a 10 ms round trip), by vendrill-cli,
   the desktop program and fbsvcmgr verbose, with fbsvcmgr without verbose
   output and one run of vendrill-cli --line-by-line for the record;
2. on loopback, a verbose backup of thousands of tables by vendrill-cli and
   fbsvcmgr verbose, and vendrill-cli's peak memory against the 200 tables;
3. on loopback, a verbose restore of the thousands of tables by vendrill-cli
   against fbsvcmgr without verbose output (and fbsvcmgr verbose);
4. a backup of a million rows kept on this machine and its restore, by
   vendrill-cli --local-backup and fbsvcmgr with bkp_file stdout / stdin.

usage: bench/link_bench.py BUILD_DIR [--runs N] [--restore-runs N] [--delay-ms MS]
                            [--tables N] [--sections 1,2,3,4] [--skip-line-by-line]
BUILD_DIR holds a release build with vendrill-cli and (for the desktop
program) the target desktop_backup built.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from delay_proxy import delaying_proxy  # noqa: E402
from private_server import private_server  # noqa: E402


def isql(env, script):
    subprocess.run(["isql-fb", "-q", "-bail"], input=script.encode(), env=env, check=True,
                   stdout=subprocess.DEVNULL)


def make_tables(location, count, env):
    ddl = [f"create database '{location}';"]
    for t in range(count):
        columns = ", ".join(f"c{c} integer" for c in range(40))
        ddl.append(f"create table t{t} (id integer not null primary key, {columns});")
        ddl.append(f"create index t{t}_c0 on t{t}(c0);")
        if t % 100 == 99:
            ddl.append("commit;")
    ddl.append("commit;")
    isql(env, "\n".join(ddl) + "\n")


def make_rows(location, env):
    isql(env, f"""
create database '{location}';
create table big (id integer not null primary key, name varchar(40), amount numeric(12,2));
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 1000000) do begin
    insert into big values (:i, 'row ' || :i, :i * 0.5); i = i + 1; end end^
set term ;^
commit;
""")


class Timing:
    def __init__(self, elapsed, rss_kib, lines, first_line, max_gap):
        self.elapsed, self.rss_kib, self.lines = elapsed, rss_kib, lines
        self.first_line, self.max_gap = first_line, max_gap


def watch_peak_memory(pid, peak):
    """Samples the process's own high-water mark of resident memory (VmHWM,
    which starts afresh at exec, unlike ru_maxrss, which keeps the forking
    Python's) until the process ends."""
    try:
        with open(f"/proc/{pid}/status") as status:
            while True:
                status.seek(0)
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak[0] = max(peak[0], int(line.split()[1]))
                time.sleep(0.02)
    except (OSError, ValueError, ProcessLookupError):
        pass


def run(command, env, stdin=None, stdout_file=None):
    """Runs a command to its end; reads its standard output line by line as it
    comes (unless it goes to a file) and notes when the lines arrived."""
    start = time.perf_counter()
    out = open(stdout_file, "wb") if stdout_file else subprocess.PIPE
    inp = open(stdin, "rb") if stdin else subprocess.DEVNULL
    proc = subprocess.Popen(command, env=env, stdin=inp, stdout=out, stderr=subprocess.PIPE)
    peak = [0]
    watcher = threading.Thread(target=watch_peak_memory, args=(proc.pid, peak), daemon=True)
    watcher.start()
    lines, first, last, gap = 0, None, None, 0.0
    if not stdout_file:
        for _ in proc.stdout:
            now = time.perf_counter()
            lines += 1
            if first is None:
                first = now - start
            if last is not None:
                gap = max(gap, now - last)
            last = now
    err = proc.stderr.read()
    status = proc.wait()
    elapsed = time.perf_counter() - start
    watcher.join()
    for f in (out, inp):
        if hasattr(f, "close"):
            f.close()
    if status != 0:
        sys.exit(f"failed: {' '.join(command)}\n{err.decode(errors='replace')}")
    return Timing(elapsed, peak[0], lines, first, gap)


def alternate(commands, runs, before=None):
    """Runs the named commands in turn, the order rotating each round; returns
    every command's timings."""
    names = list(commands)
    results = {name: [] for name in names}
    for r in range(runs):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            if before:
                before()
            command, kwargs = commands[name]
            results[name].append(run(command, **kwargs))
    return results


def median(timings):
    return statistics.median(t.elapsed for t in timings)


def report(title, results, reference):
    print(title)
    base = median(results[reference])
    for name, timings in results.items():
        m = median(timings)
        extra = ""
        if timings[0].lines > 1:
            firsts = [t.first_line for t in timings if t.first_line is not None]
            extra = (f", {timings[0].lines} lines, first line after {statistics.median(firsts):.2f} s,"
                     f" longest wait between lines {max(t.max_gap for t in timings):.2f} s")
        print(f"  {name}: median {m:.2f} s over {len(timings)} runs, {m / base:.2f}x {reference}"
              f"{extra}, peak memory {max(t.rss_kib for t in timings) / 1024:.1f} MiB")
    sys.stdout.flush()


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def slow_link(b):
    """1. Through the delaying proxy."""
    with delaying_proxy(b.port, b.args.delay_ms) as proxy_port:
        slow = f"localhost/{proxy_port}"
        commands = {
            "vendrill-cli": ([b.cli, "backup", "--database", f"{slow}:{b.small}",
                              "--backup-file", b.fbk], b.plain),
            "fbsvcmgr verbose": (b.fbsvcmgr(slow, "action_backup", "dbname", b.small, "bkp_file",
                                            b.fbk, "verbose"), b.plain),
            "fbsvcmgr without verbose": (b.fbsvcmgr(slow, "action_backup", "dbname", b.small,
                                                    "bkp_file", b.fbk), b.plain),
        }
        if b.have_desktop:
            commands["desktop program"] = ([b.desktop, f"{slow}:{b.small}", b.fbk], b.plain)
        results = alternate(commands, b.args.runs, lambda: remove(b.fbk))
        if not b.args.skip_line_by_line:
            remove(b.fbk)
            results["vendrill-cli --line-by-line"] = [
                run([b.cli, "backup", "--database", f"{slow}:{b.small}", "--backup-file", b.fbk,
                     "--line-by-line"], b.env)]
    report(f"200 tables, verbose backup through a proxy adding {b.args.delay_ms:g} ms each way:",
           results, "fbsvcmgr verbose")
    b.small_rss = max(t.rss_kib for t in results["vendrill-cli"])


def many_tables_backup(b):
    """2. Loopback, thousands of tables."""
    commands = {
        "vendrill-cli": ([b.cli, "backup", "--database", f"{b.host}:{b.many}", "--backup-file",
                          b.fbk], b.plain),
        "fbsvcmgr verbose": (b.fbsvcmgr(b.host, "action_backup", "dbname", b.many, "bkp_file",
                                        b.fbk, "verbose"), b.plain),
        "fbsvcmgr without verbose": (b.fbsvcmgr(b.host, "action_backup", "dbname", b.many,
                                                "bkp_file", b.fbk), b.plain),
    }
    results = alternate(commands, b.args.runs, lambda: remove(b.fbk))
    report(f"{b.args.tables} tables, verbose backup on loopback:", results, "fbsvcmgr verbose")
    many_rss = max(t.rss_kib for t in results["vendrill-cli"])
    if b.small_rss:
        print(f"  vendrill-cli peak memory: {b.small_rss / 1024:.1f} MiB for 200 tables, "
              f"{many_rss / 1024:.1f} MiB for {b.args.tables} ({many_rss / b.small_rss:.2f}x)")


def many_tables_restore(b):
    """3. Loopback restore of the thousands of tables."""
    remove(b.fbk)
    run(b.fbsvcmgr(b.host, "action_backup", "dbname", b.many, "bkp_file", b.fbk), b.env)
    commands = {
        "vendrill-cli": ([b.cli, "restore", "--database", f"{b.host}:{b.target}",
                          "--backup-file", b.fbk], b.plain),
        "fbsvcmgr without verbose": (b.fbsvcmgr(b.host, "action_restore", "bkp_file", b.fbk,
                                                "dbname", b.target, "res_create"), b.plain),
        "fbsvcmgr verbose": (b.fbsvcmgr(b.host, "action_restore", "bkp_file", b.fbk, "dbname",
                                        b.target, "res_create", "verbose"), b.plain),
    }
    results = alternate(commands, b.args.restore_runs, lambda: remove(b.target))
    report(f"{b.args.tables} tables, restore on loopback:", results, "fbsvcmgr without verbose")


def kept_here(b):
    """4. A million rows kept on this machine."""
    local = os.path.join(b.data, "local.fbk")
    commands = {
        "vendrill-cli --local-backup": ([b.cli, "backup", "--database", f"{b.host}:{b.rows}",
                                         "--local-backup", local], b.plain),
        "fbsvcmgr bkp_file stdout": (b.fbsvcmgr(b.host, "action_backup", "dbname", b.rows,
                                                "bkp_file", "stdout"),
                                     {"env": b.env, "stdout_file": local}),
    }
    results = alternate(commands, b.args.runs, lambda: remove(local))
    report("a million rows, backup kept on this machine (loopback):", results,
           "fbsvcmgr bkp_file stdout")
    stdin = {"env": b.env, "stdin": local}
    commands = {
        "vendrill-cli --local-backup": ([b.cli, "restore", "--database", f"{b.host}:{b.target}",
                                         "--local-backup", local], b.plain),
        "fbsvcmgr bkp_file stdin": (b.fbsvcmgr(b.host, "action_restore", "bkp_file", "stdin",
                                               "dbname", b.target, "res_create"), stdin),
        "fbsvcmgr bkp_file stdin verbose": (b.fbsvcmgr(b.host, "action_restore", "bkp_file",
                                                       "stdin", "dbname", b.target, "res_create",
                                                       "verbose"), stdin),
    }
    results = alternate(commands, b.args.runs, lambda: remove(b.target))
    report("a million rows, restore from this machine (loopback):", results,
           "fbsvcmgr bkp_file stdin")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--restore-runs", type=int, default=3)
    parser.add_argument("--delay-ms", type=float, default=5.0)
    parser.add_argument("--tables", type=int, default=2000)
    parser.add_argument("--skip-line-by-line", action="store_true")
    parser.add_argument("--sections", default="1,2,3,4")
    args = parser.parse_args()
    sections = {int(n) for n in args.sections.split(",")}
    # A terminated run still stops its private server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    build = os.path.abspath(args.build)
    b = argparse.Namespace(args=args, small_rss=None)
    b.cli = os.path.join(build, "src", "cli", "vendrill-cli")
    b.desktop = os.path.join(build, "bench", "ui", "desktop_backup")
    b.have_desktop = os.access(b.desktop, os.X_OK)
    if not b.have_desktop:
        print(f"({b.desktop} not built: the desktop program is left out)")

    with private_server("vendrill-link-bench-") as (server, env):
        env["QT_QPA_PLATFORM"] = "offscreen"
        b.env, b.plain = env, {"env": env}
        b.host = server["VENDRILL_TEST_SERVER"]
        b.port = int(b.host.split("/")[1])
        b.data = server["VENDRILL_TEST_DATA"]
        user, password = server["VENDRILL_TEST_USER"], server["VENDRILL_TEST_PASSWORD"]
        b.fbsvcmgr = lambda at, *switches: ["fbsvcmgr", f"{at}:service_mgr", "user", user,
                                            "password", password, *switches]
        b.small, b.many, b.rows, b.fbk, b.target = (
            os.path.join(b.data, n)
            for n in ("small.fdb", "many.fdb", "rows.fdb", "out.fbk", "restored.fdb"))
        if 1 in sections:
            make_tables(f"{b.host}:{b.small}", 200, env)
        if sections & {2, 3}:
            make_tables(f"{b.host}:{b.many}", args.tables, env)
        if 4 in sections:
            make_rows(f"{b.host}:{b.rows}", env)
        for number, section in enumerate((slow_link, many_tables_backup, many_tables_restore,
                                          kept_here), 1):
            if number in sections:
                section(b)


if __name__ == "__main__":
    main()
