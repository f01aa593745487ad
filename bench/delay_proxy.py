"""A loopback TCP proxy that delays every byte by a fixed time in each
direction, as a slow link does (latency only, no bandwidth limit; the order
of the bytes is kept).

As a program: delay_proxy.py TARGET_PORT DELAY_MS prints the port it listens
on, then forwards until it is killed. From Python: with delaying_proxy(port,
ms) as proxy_port: ...
"""
import asyncio
import contextlib
import subprocess
import sys


async def _forward(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                with contextlib.suppress(OSError):
                    writer.close()
                return
            writer.write(data)
            with contextlib.suppress(OSError):
                await writer.drain()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            try:
                data = await reader.read(1 << 16)
            except OSError:
                data = b""
            await queue.put((loop.time() + delay, data))
            if not data:
                break
    finally:
        await sender


async def _serve(target_port, delay):
    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(_forward(client_reader, server_writer, delay),
                             _forward(server_reader, client_writer, delay))

    server = await asyncio.start_server(connection, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


@contextlib.contextmanager
def delaying_proxy(target_port, delay_ms):
    """Starts the proxy in a process of its own; yields the port it listens on."""
    proc = subprocess.Popen([sys.executable, __file__, str(target_port), str(delay_ms)],
                            stdout=subprocess.PIPE)
    try:
        yield int(proc.stdout.readline())
    finally:
        proc.kill()
        proc.wait()


if __name__ == "__main__":
    asyncio.run(_serve(int(sys.argv[1]), float(sys.argv[2]) / 1000.0))
