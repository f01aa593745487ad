#!/usr/bin/env python3
"""How soon vendrill-cli gives control back once it is stopped, and once its
link has gone silent: figures that the tests leave to this benchmark, since a
test waits on conditions and bounds no time.

- stop: a backup of a table of ROWS rows gets SIGINT once its output counts a
  third of them; the time from the signal to the program's end is set against
  the time a whole backup takes, measured in turns with it.
- silence: the same backup through tests/support/silent_proxy.py, which goes
  silent 4000 bytes into the link; the time from the proxy's "silent" to the
  program's end is set against the --silence-limit it was given.

usage: bench/stop_bench.py BUILD_DIR [--rows N] [--runs N] [--limit S] [--server 3|4|5]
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
from backup_bench import isql  # noqa: E402
from private_server import SUPPORT, add_server_argument, private_server  # noqa: E402


def whole(command, env):
    start = time.perf_counter()
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def stopped(command, env, rows):
    """Seconds from SIGINT, sent at a third's line, to the program's end."""
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sent = None
    output = b""
    for line in proc.stdout:
        output += line
        words = line.split()
        if sent is None and b"records" in words and words[0].split(b":")[-1].isdigit():
            if int(words[0].split(b":")[-1]) >= rows // 3:
                sent = time.perf_counter()
                proc.send_signal(signal.SIGINT)
    proc.wait()
    ended = time.perf_counter()
    if sent is None or b"Stopped: the server has ended the backup." not in output:
        sys.exit("the backup was not stopped midway:\n" + output.decode(errors="replace"))
    return ended - sent


def silenced(command, env, port):
    """Seconds from the link's silence to the program's end."""
    proxy = subprocess.Popen([sys.executable, os.path.join(SUPPORT, "silent_proxy.py"), port,
                              "4000"], stdout=subprocess.PIPE)
    try:
        proxy_port = proxy.stdout.readline().decode().strip()
        silent = []

        def watch():
            if proxy.stdout.readline().strip() == b"silent":
                silent.append(time.perf_counter())

        threading.Thread(target=watch, daemon=True).start()
        run = [part.replace("PROXY", proxy_port) for part in command]
        finished = subprocess.run(run, env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        ended = time.perf_counter()
        if finished.returncode != 1 or not silent:
            sys.exit("the run did not end for the silence:\n" + finished.stderr.decode())
        return ended - silent[0]
    finally:
        proxy.kill()
        proxy.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=1500000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--limit", type=int, default=10)
    add_server_argument(parser)
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")
    with private_server("vendrill-stop-", args.server) as (server, env):
        host = server["VENDRILL_TEST_SERVER"]
        port = host.split("/")[1]
        path = os.path.join(server["VENDRILL_TEST_DATA"], "stop.fdb")
        isql(host + ":" + path, env, f"""
create database '{host}:{path}';
create table big (id integer not null, name varchar(60), amount double precision);
commit;
set term ^;
execute block as declare i integer = 0; begin while (i < {args.rows}) do begin
  insert into big values (:i, 'row number ' || :i || ' of the big table', :i * 1.5);
  i = i + 1; end end^
set term ;^
commit;
""")
        backup = [cli, "backup", "--database", host + ":" + path, "--backup-file",
                  path + ".fbk", "--no-progress", "--parallel-workers", "1"]
        silent = [cli, "backup", "--database", "localhost/PROXY:" + path, "--backup-file",
                  path + ".silent.fbk", "--no-progress", "--silence-limit", str(args.limit)]
        wholes, stops, silences = [], [], []
        for _ in range(args.runs):
            wholes.append(whole(backup, env))
            stops.append(stopped(backup, env, args.rows))
            silences.append(silenced(silent, env, port))
        stop, backup_time = statistics.median(stops), statistics.median(wholes)
        after = statistics.median(silences)
        print(f"{args.rows} rows, {args.runs} runs each, medians")
        print(f"stop at a third: {stop:.2f} s to the end, whole backup {backup_time:.2f} s, "
              f"ratio {stop / backup_time:.2f}")
        print(f"silent link: {after:.2f} s to the end, limit {args.limit} s, "
              f"ratio {after / args.limit:.2f}")


if __name__ == "__main__":
    main()
