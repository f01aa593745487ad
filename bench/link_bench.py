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

usage: bench/link_bench.py BUILD_DIR [--runs N] [--delay-ms MS] [--tables N]
BUILD_DIR holds a release build with vendrill-cli and (for the desktop
program) the target desktop_backup built.
"""
import argparse
import os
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--delay-ms", type=float, default=5.0)
    parser.add_argument("--tables", type=int, default=2000)
    parser.add_argument("--skip-line-by-line", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cli = os.path.join(build, "src", "cli", "vendrill-cli")
    desktop = os.path.join(build, "bench", "ui", "desktop_backup")
    have_desktop = os.access(desktop, os.X_OK)
    if not have_desktop:
        print(f"({desktop} not built: the desktop program is left out)")

    with private_server("vendrill-link-bench-") as (server, env):
        env["QT_QPA_PLATFORM"] = "offscreen"
        host = server["VENDRILL_TEST_SERVER"]
        port = int(host.split("/")[1])
        data = server["VENDRILL_TEST_DATA"]
        user, password = server["VENDRILL_TEST_USER"], server["VENDRILL_TEST_PASSWORD"]
        small, many, rows = (os.path.join(data, n) for n in ("small.fdb", "many.fdb", "rows.fdb"))
        make_tables(f"{host}:{small}", 200, env)
        make_tables(f"{host}:{many}", args.tables, env)
        make_rows(f"{host}:{rows}", env)
        fbk = os.path.join(data, "out.fbk")
        plain = {"env": env}

        def fbsvcmgr(at, *switches):
            return ["fbsvcmgr", f"{at}:service_mgr", "user", user, "password", password, *switches]

        # 1. Through the slow link.
        with delaying_proxy(port, args.delay_ms) as proxy_port:
            slow = f"localhost/{proxy_port}"
            commands = {
                "vendrill-cli": ([cli, "backup", "--database", f"{slow}:{small}",
                                  "--backup-file", fbk], plain),
                "fbsvcmgr verbose": (fbsvcmgr(slow, "action_backup", "dbname", small, "bkp_file",
                                              fbk, "verbose"), plain),
                "fbsvcmgr without verbose": (fbsvcmgr(slow, "action_backup", "dbname", small,
                                                      "bkp_file", fbk), plain),
            }
            if have_desktop:
                commands["desktop program"] = ([desktop, f"{slow}:{small}", fbk], plain)
            results = alternate(commands, args.runs, lambda: remove(fbk))
            if not args.skip_line_by_line:
                remove(fbk)
                results["vendrill-cli --line-by-line"] = [
                    run([cli, "backup", "--database", f"{slow}:{small}", "--backup-file", fbk,
                         "--line-by-line"], env)]
            report(f"200 tables, verbose backup through a proxy adding {args.delay_ms:g} ms each way:",
                   results, "fbsvcmgr verbose")
            small_rss = max(t.rss_kib for t in results["vendrill-cli"])

        # 2. Loopback, thousands of tables.
        commands = {
            "vendrill-cli": ([cli, "backup", "--database", f"{host}:{many}", "--backup-file", fbk],
                             plain),
            "fbsvcmgr verbose": (fbsvcmgr(host, "action_backup", "dbname", many, "bkp_file", fbk,
                                          "verbose"), plain),
            "fbsvcmgr without verbose": (fbsvcmgr(host, "action_backup", "dbname", many,
                                                  "bkp_file", fbk), plain),
        }
        results = alternate(commands, args.runs, lambda: remove(fbk))
        report(f"{args.tables} tables, verbose backup on loopback:", results, "fbsvcmgr verbose")
        many_rss = max(t.rss_kib for t in results["vendrill-cli"])
        print(f"  vendrill-cli peak memory: {small_rss / 1024:.1f} MiB for 200 tables, "
              f"{many_rss / 1024:.1f} MiB for {args.tables} ({many_rss / small_rss:.2f}x)")

        # 3. Loopback restore of the thousands of tables (from the last backup).
        remove(fbk)
        run(fbsvcmgr(host, "action_backup", "dbname", many, "bkp_file", fbk), env)
        target = os.path.join(data, "restored.fdb")
        commands = {
            "vendrill-cli": ([cli, "restore", "--database", f"{host}:{target}", "--backup-file",
                              fbk], plain),
            "fbsvcmgr without verbose": (fbsvcmgr(host, "action_restore", "bkp_file", fbk,
                                                  "dbname", target, "res_create"), plain),
            "fbsvcmgr verbose": (fbsvcmgr(host, "action_restore", "bkp_file", fbk, "dbname",
                                          target, "res_create", "verbose"), plain),
        }
        results = alternate(commands, args.runs, lambda: remove(target))
        report(f"{args.tables} tables, restore on loopback:", results, "fbsvcmgr without verbose")

        # 4. A million rows kept on this machine.
        local = os.path.join(data, "local.fbk")
        commands = {
            "vendrill-cli --local-backup": ([cli, "backup", "--database", f"{host}:{rows}",
                                             "--local-backup", local], plain),
            "fbsvcmgr bkp_file stdout": (fbsvcmgr(host, "action_backup", "dbname", rows,
                                                  "bkp_file", "stdout"),
                                         {"env": env, "stdout_file": local}),
        }
        results = alternate(commands, args.runs, lambda: remove(local))
        report("a million rows, backup kept on this machine (loopback):", results,
               "fbsvcmgr bkp_file stdout")
        commands = {
            "vendrill-cli --local-backup": ([cli, "restore", "--database", f"{host}:{target}",
                                             "--local-backup", local], plain),
            "fbsvcmgr bkp_file stdin": (fbsvcmgr(host, "action_restore", "bkp_file", "stdin",
                                                 "dbname", target, "res_create"),
                                        {"env": env, "stdin": local}),
            "fbsvcmgr bkp_file stdin verbose": (fbsvcmgr(host, "action_restore", "bkp_file",
                                                         "stdin", "dbname", target, "res_create",
                                                         "verbose"),
                                                {"env": env, "stdin": local}),
        }
        results = alternate(commands, args.runs, lambda: remove(target))
        report("a million rows, restore from this machine (loopback):", results,
               "fbsvcmgr bkp_file stdin")


if __name__ == "__main__":
    main()
