#!/usr/bin/env python3
"""The longest a live, busy server leaves a bulk output query unanswered.

Every output query of a run asks for what the server has (isc_info_svc_to_eof)
with a time-out of one second; this measures, through the client library
itself, how long each of those queries took before its reply came, and prints
the longest per workload, with the output line the server wrote just before
that wait. The workloads are where a server writes nothing for long:

- restore: the restore of a table of many rows with two indices (the build
  of each index is a long stretch without a line);
- backup: the backup of that table;
- procedures: the backup of a database of many stored procedures (its last
  phase writes them one after the other).

A silence limit below the longest of these, with a margin, takes a healthy
run for a lost link.

    bench/silence_bench.py [--server 3|4|5] [--rows N] [--procedures N] [--runs N]
"""
import argparse
import ctypes
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backup_bench import SCATTERED_NAMES, create_big_table, isql  # noqa: E402
from private_server import add_server_argument, private_server  # noqa: E402

SPB_VERSION = 2
SPB_USER = 28
SPB_PASSWORD = 29
ACTION_BACKUP = 1
ACTION_RESTORE = 2
SPB_DBNAME = 106
SPB_BKP_FILE = 5
SPB_VERBOSE = 107
SPB_OPTIONS = 108
RES_CREATE = 0x2000
RES_REPLACE = 0x1000
INFO_END = 1
INFO_TRUNCATED = 2
INFO_NOT_READY = 4
INFO_TO_EOF = 63
INFO_TIMEOUT = 64


def text_item(code, text):
    data = text.encode()
    return bytes([code]) + len(data).to_bytes(2, "little") + data


class Service:
    """One Services Manager connection of the client library."""

    def __init__(self, library, host, user, password):
        self.lib = ctypes.CDLL(library)
        self.status = (ctypes.c_long * 20)()
        self.handle = ctypes.c_uint(0)
        name = (host + ":service_mgr").encode()
        spb = bytes([SPB_VERSION, SPB_VERSION]) + bytes([SPB_USER, len(user)]) + user.encode() + \
            bytes([SPB_PASSWORD, len(password)]) + password.encode()
        self.lib.isc_service_attach(self.status, len(name), name, ctypes.byref(self.handle),
                                    len(spb), spb)
        self.check()

    def check(self):
        if self.status[0] == 1 and self.status[1] != 0:
            raise RuntimeError(f"the server refused: code {self.status[1]}")

    def start(self, request):
        self.lib.isc_service_start(self.status, ctypes.byref(self.handle), None, len(request),
                                   request)
        self.check()

    def read_all(self):
        """Reads the output to its end; gives the longest query's seconds,
        the line written before it and the run's whole time."""
        send = bytes([INFO_TIMEOUT, 4, 0, 1, 0, 0, 0])
        ask = bytes([INFO_TO_EOF])
        buffer = ctypes.create_string_buffer(32000)
        longest, before, last_line, pending = 0.0, "", "", b""
        began = time.monotonic()
        while True:
            sent = time.monotonic()
            self.lib.isc_service_query(self.status, ctypes.byref(self.handle), None, len(send),
                                       send, len(ask), ask, len(buffer), buffer)
            took = time.monotonic() - sent
            self.check()
            raw = buffer.raw
            if raw[0] != INFO_TO_EOF:
                raise RuntimeError(f"unexpected reply item {raw[0]}")
            length = int.from_bytes(raw[1:3], "little")
            data = raw[3:3 + length]
            flags = set(raw[3 + length:3 + length + 4])
            if took > longest:
                longest, before = took, last_line
            pending += data
            *lines, pending = pending.split(b"\n")
            if lines:
                last_line = lines[-1].decode(errors="replace").strip()
            if not data and not flags & {INFO_TIMEOUT, INFO_NOT_READY, INFO_TRUNCATED}:
                return longest, before, time.monotonic() - began

    def detach(self):
        self.lib.isc_service_detach(self.status, ctypes.byref(self.handle))


def backup_request(database, backup):
    return bytes([ACTION_BACKUP]) + text_item(SPB_DBNAME, database) + \
        text_item(SPB_BKP_FILE, backup) + bytes([SPB_VERBOSE])


def restore_request(backup, database):
    return bytes([ACTION_RESTORE]) + text_item(SPB_BKP_FILE, backup) + \
        text_item(SPB_DBNAME, database) + bytes([SPB_VERBOSE, SPB_OPTIONS]) + \
        (RES_REPLACE).to_bytes(4, "little")


def measure(library, server, request):
    service = Service(library, server["VENDRILL_TEST_SERVER"], server["VENDRILL_TEST_USER"],
                      server["VENDRILL_TEST_PASSWORD"])
    try:
        service.start(request)
        return service.read_all()
    finally:
        service.detach()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2500000)
    parser.add_argument("--procedures", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=2)
    add_server_argument(parser)
    args = parser.parse_args()
    with private_server("vendrill-silence-", args.server) as (server, env):
        library = "libfbclient.so.2"
        if args.server == "5":
            library = os.path.join(server["ROOT"], "lib", "libfbclient.so.2")
        host = server["VENDRILL_TEST_SERVER"]
        data = server["VENDRILL_TEST_DATA"]
        rows = os.path.join(data, "rows.fdb")
        create_big_table(host + ":" + rows, env, args.rows, SCATTERED_NAMES,
                         "create index big_name on big (name);")
        procedures = os.path.join(data, "procedures.fdb")
        ddl = [f"create database '{host}:{procedures}';", "set term ^;"]
        for p in range(args.procedures):
            ddl.append(f"create procedure p{p} (a integer) returns (b integer) as begin "
                       f"b = a + {p}; if (b > 100) then b = b - 1; suspend; end^")
        ddl += ["set term ;^", "commit;"]
        isql(host + ":" + procedures, env, "\n".join(ddl) + "\n")
        workloads = [
            ("backup", backup_request(rows, rows + ".fbk")),
            ("restore", restore_request(rows + ".fbk", os.path.join(data, "restored.fdb"))),
            ("procedures", backup_request(procedures, procedures + ".fbk")),
        ]
        print(f"Firebird {args.server}: {args.rows} rows with two indices, "
              f"{args.procedures} procedures")
        worst = 0.0
        for run in range(args.runs):
            for name, request in workloads:
                longest, before, whole = measure(library, server, request)
                worst = max(worst, longest)
                print(f"run {run + 1} {name}: longest wait {longest:.2f} s of {whole:.1f} s, "
                      f"after \"{before}\"", flush=True)
        print(f"longest wait of all: {worst:.2f} s")


if __name__ == "__main__":
    main()
