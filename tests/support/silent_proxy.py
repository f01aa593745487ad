"""A loopback TCP proxy whose connections go silent mid-run: each forwards
both ways until the server has sent it LIMIT bytes, then forwards nothing
more while it keeps both sockets open, as a link that is lost without a
reset does. New connections are forwarded again from the start.

silent_proxy.py TARGET_PORT LIMIT_BYTES prints the port it listens on, then
serves until it is killed.
"""
import asyncio
import sys


async def _pipe(reader, writer, budget):
    while True:
        data = await reader.read(1 << 16)
        if not data:
            writer.close()
            return
        if budget is not None:
            if budget[0] <= 0:
                continue
            budget[0] -= len(data)
        writer.write(data)
        await writer.drain()


async def _serve(target_port, limit):
    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        budget = [limit]

        async def upstream():
            # Once the link is silent, the client's bytes are dropped too.
            while True:
                data = await client_reader.read(1 << 16)
                if not data:
                    server_writer.close()
                    return
                if budget[0] > 0:
                    server_writer.write(data)
                    await server_writer.drain()

        try:
            await asyncio.gather(upstream(), _pipe(server_reader, client_writer, budget))
        except OSError:
            pass

    server = await asyncio.start_server(connection, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(_serve(int(sys.argv[1]), int(sys.argv[2])))
