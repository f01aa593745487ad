"""The tests' private Firebird server, for the benchmarks."""
import contextlib
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "tests", "support", "private_server.sh")


@contextlib.contextmanager
def private_server(prefix):
    """Starts a private server in a new folder; yields its settings (the
    VENDRILL_TEST_* values) and an environment whose client commands reach it
    as SYSDBA. Stops the server however the block ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    subprocess.run([SCRIPT, "start", folder], check=True, stdout=subprocess.DEVNULL)
    try:
        with open(os.path.join(folder, "server.env")) as f:
            server = dict(line.strip().partition("=")[::2] for line in f if "=" in line)
        env = dict(os.environ, ISC_USER=server["VENDRILL_TEST_USER"],
                   ISC_PASSWORD=server["VENDRILL_TEST_PASSWORD"],
                   FIREBIRD_LOCK=os.path.join(folder, "client-lock"))
        yield server, env
    finally:
        subprocess.run([SCRIPT, "stop", folder], check=False)
