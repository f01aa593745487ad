"""The tests' private Firebird server, for the benchmarks."""
import contextlib
import os
import shutil
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUPPORT = os.path.join(ROOT, "tests", "support")
SCRIPT = os.path.join(SUPPORT, "private_server.sh")
VERSIONS = ("3", "4", "5")


def add_server_argument(parser):
    """The --server choice every benchmark takes: the Firebird 3 server of
    the machine (the default), the Firebird 4 server in its Debian 13 root or
    the Firebird 5 server of the tarball VENDRILL_FB5_TARBALL names."""
    parser.add_argument("--server", choices=VERSIONS, default="3",
                        help="Firebird major version of the private server (default 3)")


@contextlib.contextmanager
def private_server(prefix, version="3"):
    """Starts a private server of the given Firebird version in a new folder;
    yields its settings (the VENDRILL_TEST_* values) and an environment whose
    client commands reach it as SYSDBA. Stops the server however the block
    ends. The Firebird 4 root is made first when it is missing (as root).
    A Firebird 5 server's settings also name its ROOT, where its own tools
    (bin/) and client library (lib/) are."""
    if version == "4" and subprocess.run([os.path.join(SUPPORT, "firebird4_root.sh"), "--check"],
                                         stdout=subprocess.DEVNULL).returncode != 0:
        subprocess.run([os.path.join(SUPPORT, "firebird4_root.sh")], check=True,
                       stdout=subprocess.DEVNULL)
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        subprocess.run([SCRIPT, "start", folder, version], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "server.env")) as f:
            server = dict(line.strip().partition("=")[::2] for line in f if "=" in line)
        server["VERSION"] = version
        if version == "5":
            server["ROOT"] = folder + "-root"
        env = dict(os.environ, ISC_USER=server["VENDRILL_TEST_USER"],
                   ISC_PASSWORD=server["VENDRILL_TEST_PASSWORD"],
                   FIREBIRD_LOCK=os.path.join(folder, "client-lock"))
        print(f"server: private Firebird {version} on {server['VENDRILL_TEST_SERVER']}", flush=True)
        yield server, env
    finally:
        subprocess.run([SCRIPT, "stop", folder], check=False)
        if version == "5":
            shutil.rmtree(folder + "-root", ignore_errors=True)
