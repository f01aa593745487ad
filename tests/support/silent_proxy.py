"""A loopback TCP proxy whose connections go quiet midway: each forwards
both ways until the server has sent it LIMIT bytes, then

- silent (the default): forwards nothing more, either way, while it keeps
  both sockets open, as a link that is lost without a reset does;
- hold: keeps back what the server sends (the client's bytes still go
  through) until a line comes on the proxy's standard input; then it sends
  what it kept, and every connection forwards everything from then on.

New connections are forwarded from the start with a count of their own.

silent_proxy.py TARGET_PORT LIMIT_BYTES [silent|hold] prints the port it
listens on, then "silent" or "held" once the first connection has gone quiet
(nothing more of the server's reaches its client from then on), and serves
until it is killed.
"""
import asyncio
import sys
import threading


class Quiet:
    def __init__(self, mode):
        self.mode = mode
        self.released = asyncio.Event()
        self.told = False

    def quiet(self, budget):
        return budget[0] <= 0 and not self.released.is_set()

    def tell(self):
        if not self.told:
            self.told = True
            try:
                print("held" if self.mode == "hold" else "silent", flush=True)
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


async def _serve(target_port, limit, mode):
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
        budget = [limit]
        if quiet.quiet(budget):
            quiet.tell()

        async def upstream():
            # Once the link is silent, the client's bytes are dropped too.
            while True:
                data = await client_reader.read(1 << 16)
                if not data:
                    server_writer.close()
                    return
                if mode == "hold" or not quiet.quiet(budget):
                    server_writer.write(data)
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
    asyncio.run(_serve(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "silent"))
