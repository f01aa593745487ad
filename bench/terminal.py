"""Runs a command on a pseudo-terminal of its own, as a user's shell would,
so that vendrill-cli draws its status line."""
import os
import pty
import select
import sys
import time


def run_on_terminal(command, env, on_output):
    """Runs the command; hands on_output(seconds since the start, bytes) each
    piece of its output as it comes. Gives the run's length in seconds; ends
    the benchmark when the command fails."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(command[0], command, env)
    start = time.perf_counter()
    while True:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        on_output(time.perf_counter() - start, data)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    if status != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return time.perf_counter() - start
