#!/usr/bin/env python3
"""Backups kept on this machine, on a private server of a chosen Firebird
version: vendrill-cli --local-backup, fbsvcmgr with bkp_file stdout and
gbak's own remote mode (gbak -b of a remote database into a local file),
alternating runs, medians and their ratios, for three workloads:

1. a million rows on loopback;
2. ten million rows on loopback;
3. a million rows through a proxy that delays each direction (5 ms);
4. the replies of the million rows' backup on loopback: how many queries,
   and how much each carried (the server's ring and reply behaviour).

For Firebird 5 the tools and the client library are the tarball's; for 3
and 4 the machine's (Firebird 3) ones.

usage: bench/kept_here_bench.py BUILD_DIR [--server 3|4|5] [--runs N] [--large-runs N]
                                [--proxy-runs N] [--delay-ms MS] [--sections 1,2,3]
"""
import argparse
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from delay_proxy import delaying_proxy  # noqa: E402
from link_bench import alternate, remove, report  # noqa: E402
from private_server import add_server_argument, private_server  # noqa: E402
from reply_sizes import backup_replies, describe  # noqa: E402


def make_rows(location, rows, env):
    script = f"""
create database '{location}';
create table big (id integer not null primary key, name varchar(40), amount numeric(12,2));
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < {rows}) do begin
    insert into big values (:i, 'row ' || :i, :i * 0.5); i = i + 1; end end^
set term ;^
commit;
"""
    subprocess.run(["isql-fb", "-q", "-bail"], input=script.encode(), env=env, check=True,
                   stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    add_server_argument(parser)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--large-runs", type=int, default=1)
    parser.add_argument("--proxy-runs", type=int, default=1)
    parser.add_argument("--delay-ms", type=float, default=5.0)
    parser.add_argument("--sections", default="1,2,3,4")
    args = parser.parse_args()
    sections = {int(n) for n in args.sections.split(",")}
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    cli = os.path.join(os.path.abspath(args.build), "src", "cli", "vendrill-cli")

    with private_server(f"vendrill-kept-here-{args.server}-", args.server) as (server, env):
        host, data = server["VENDRILL_TEST_SERVER"], server["VENDRILL_TEST_DATA"]
        port = int(host.split("/")[1])
        user, password = server["VENDRILL_TEST_USER"], server["VENDRILL_TEST_PASSWORD"]
        plain = {"env": env}
        root = server.get("ROOT")
        tool = (lambda name: os.path.join(root, "bin", name)) if root else (lambda name: name)
        client = ["--client-library", os.path.join(root, "lib", "libfbclient.so.2")] if root else []
        gbak = tool("gbak") if root else "gbak"
        small, large = os.path.join(data, "small.fdb"), os.path.join(data, "large.fdb")
        local = os.path.join(data, "..", "kept-here.fbk")
        if sections & {1, 3, 4}:
            make_rows(f"{host}:{small}", 1_000_000, env)
        if 2 in sections:
            make_rows(f"{host}:{large}", 10_000_000, env)
        subprocess.run(["sync"], check=True)

        def commands(at, database):
            return {
                "vendrill-cli --local-backup": ([cli, "backup", *client, "--database",
                                                 f"{at}:{database}", "--local-backup", local],
                                                plain),
                "fbsvcmgr bkp_file stdout": ([tool("fbsvcmgr"), f"{at}:service_mgr", "user", user,
                                              "password", password, "action_backup", "dbname",
                                              database, "bkp_file", "stdout"],
                                             {"env": env, "stdout_file": local}),
                "gbak remote": ([gbak, "-b", "-user", user, "-password", password,
                                 f"{at}:{database}", local], plain),
            }

        title = f"Firebird {args.server}"
        if 1 in sections:
            results = alternate(commands(host, small), args.runs, lambda: remove(local))
            report(f"{title}, a million rows on loopback:", results, "fbsvcmgr bkp_file stdout")
        if 2 in sections:
            results = alternate(commands(host, large), args.large_runs, lambda: remove(local))
            report(f"{title}, ten million rows on loopback:", results, "fbsvcmgr bkp_file stdout")
        if 3 in sections:
            with delaying_proxy(port, args.delay_ms) as proxy_port:
                results = alternate(commands(f"localhost/{proxy_port}", small), args.proxy_runs,
                                    lambda: remove(local))
            report(f"{title}, a million rows through a proxy adding {args.delay_ms:g} ms each way:",
                   results, "fbsvcmgr bkp_file stdout")
        if 4 in sections:
            library = (os.path.join(root, "lib", "libfbclient.so.2") if root
                       else "libfbclient.so.2")
            print(f"{title}, replies of the million rows' backup kept here, on loopback:")
            for _ in range(args.runs):
                print("  " + describe(*backup_replies(library, host, small, user, password)),
                      flush=True)
        remove(local)


if __name__ == "__main__":
    main()
