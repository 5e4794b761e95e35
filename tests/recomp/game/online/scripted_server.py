#!/usr/bin/env python3
"""A WebSocket server that plays a scripted matchmaking server, for the tests
of the client's reading of what a server sends (hostile ones included).

    scripted_server.py SCRIPT [--cert C --key K]

The script (a JSON text) is a list of steps run in order on every connection, after
the client's first message: {"send": value} (compact JSON), {"text": "..."}
(as it stands), {"filler": n} (a JSON text of about n bytes), {"binary": n},
{"sleep": seconds}, {"close": true}, {"wait": true} (stay silent until the
client goes), {"await": true} (wait for the client's next message). Every
text received is printed as "recv TEXT".
"""
import asyncio
import json
import ssl
import sys

import websockets


async def run(script, ws):
    first = True
    for step in script:
        if first:
            msg = await ws.recv()
            print("recv " + (msg if isinstance(msg, str) else "<binary>"), flush=True)
            first = False
        if "send" in step:
            await ws.send(json.dumps(step["send"], separators=(",", ":"), sort_keys=True))
        elif "text" in step:
            await ws.send(step["text"])
        elif "filler" in step:
            await ws.send(json.dumps({"t": "hosted", "pad": "x" * step["filler"]}))
        elif "binary" in step:
            await ws.send(b"\x00" * step["binary"])
        elif "sleep" in step:
            await asyncio.sleep(step["sleep"])
        elif "close" in step:
            await ws.close()
            return
        elif "await" in step:
            msg = await ws.recv()
            print("recv " + (msg if isinstance(msg, str) else "<binary>"), flush=True)
    async for msg in ws:
        print("recv " + (msg if isinstance(msg, str) else "<binary>"), flush=True)


async def main():
    script = json.loads(sys.argv[1])
    context = None
    if "--cert" in sys.argv:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[sys.argv.index("--cert") + 1], sys.argv[sys.argv.index("--key") + 1])

    async def handler(ws, path=None):
        try:
            await run(script, ws)
        except websockets.ConnectionClosed:
            pass

    async with websockets.serve(handler, "127.0.0.1", 0, ssl=context, max_size=None, ping_interval=None) as server:
        print("listening on %s://127.0.0.1:%d" % ("wss" if context else "ws", server.sockets[0].getsockname()[1]),
              flush=True)
        await asyncio.Future()


asyncio.run(main())
