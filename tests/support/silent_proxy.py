"""A loopback TCP proxy whose connections go quiet midway: each forwards
both ways until the server has sent it LIMIT bytes, then

- silent (the default): forwards nothing more, either way, while it keeps
  both sockets open, as a link that is lost without a reset does;
- hold: keeps back what the server sends (the client's bytes still go
  through) until a line comes on the proxy's standard input; then it sends
  what it kept, and every connection forwards everything from then on;
- watch: forwards everything, and only tells when the limit was reached.

New connections are forwarded from the start with a count of their own.
With COUNT "requests", LIMIT counts the client's requests once its link is
encrypted (its plain op_crypt) instead of the server's bytes: the link goes
quiet just after the LIMIT-th has gone through (a plain op_service_start
counts as the last at once). A service's requests come one at a time, each
waiting for its answer: the attach, the version query when the run asks for
parallel workers, then the start.

silent_proxy.py TARGET_PORT LIMIT [silent|hold|watch] [bytes|requests] prints
the port it listens on, then "silent", "held" or "passed" once the first
connection has gone quiet (or reached the limit, watched)
(nothing more of the server's reaches its client from then on), and serves
until it is killed.
"""
import asyncio
import sys
import threading

OP_SERVICE_START = b"\x00\x00\x00\x55"
OP_CRYPT = b"\x00\x00\x00\x60"

class Quiet:
    def __init__(self, mode):
        self.mode = mode
        self.released = asyncio.Event()
        self.told = False

    def quiet(self, budget):
        return budget[0] <= 0 and not self.released.is_set() and self.mode != "watch"

    def tell(self):
        if not self.told:
            self.told = True
            try:
                print({"hold": "held", "watch": "passed"}.get(self.mode, "silent"), flush=True)
            except OSError:
                pass


async def _from_server(reader, writer, budget, quiet):
    while True:
        data = await reader.read(1 << 16)
        if not data:
            writer.close()
            return
        if quiet.quiet(budget):
            if quiet.mode == "silent":
                continue
            await quiet.released.wait()
        budget[0] -= len(data)
        writer.write(data)
        await writer.drain()
        if quiet.quiet(budget):
            quiet.tell()


async def _serve(target_port, limit, mode, count):
    quiet = Quiet(mode)
    if mode == "hold":
        loop = asyncio.get_running_loop()

        def wait_for_release():
            sys.stdin.readline()
            loop.call_soon_threadsafe(quiet.released.set)

        threading.Thread(target=wait_for_release, daemon=True).start()

    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        budget = [limit if count == "bytes" else 1 << 62]
        if quiet.quiet(budget):
            quiet.tell()
        requests = [None]  # counted once the link is encrypted

        async def upstream():
            # Once the link is silent, the client's bytes are dropped too.
            while True:
                data = await client_reader.read(1 << 16)
                if not data:
                    server_writer.close()
                    return
                if mode == "hold" or not quiet.quiet(budget):
                    last = False
                    if count == "requests" and budget[0] > 0:
                        if requests[0] is not None:
                            requests[0] += 1
                        if data.startswith(OP_CRYPT):
                            requests[0] = 0
                        last = requests[0] == limit or data.startswith(OP_SERVICE_START)
                    server_writer.write(data)
                    if last:
                        # Quiet before any answer to it can come.
                        budget[0] = 0
                        quiet.tell()
                    await server_writer.drain()

        try:
            await asyncio.gather(upstream(), _from_server(server_reader, client_writer, budget, quiet))
        except OSError:
            pass

    server = await asyncio.start_server(connection, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(_serve(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "silent",
                       sys.argv[4] if len(sys.argv) > 4 else "bytes"))
