#!/usr/bin/env python3
"""Tandry's matchmaking server: lobbies, invite codes and the relay of the
WebRTC offer, answer and candidates between the two players of a lobby.

One JSON object per WebSocket text message, its kind in "t"; the protocol is
in docs/ONLINE_SERVER.md. The players' game traffic never passes here: once
paired they talk over their own encrypted peer-to-peer link.

    python3 tools/matchmaking_server.py --port 8787
    python3 tools/matchmaking_server.py --port 443 --cert cert.pem --key key.pem

Needs python3-websockets (Debian 12: 10.4).
"""

import argparse
import asyncio
import json
import secrets
import ssl
import sys
import time

import websockets

CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"
GAME = "GQVE01"
PROTO = 1
MAX_MESSAGE = 64 * 1024
MAX_LISTED = 200
NAME_MAX = 24
BUILD_MAX = 40


def log(text):
    print(text, flush=True)


class Lobby:
    def __init__(self, host, name, build, public, password):
        self.host = host
        self.code = None
        self.id = secrets.token_hex(8)
        self.name = name
        self.build = build
        self.public = public
        self.password = password
        self.guest = None
        self.token = None
        self.waiting_since = time.monotonic()


class Server:
    def __init__(self, args):
        self.args = args
        self.by_code = {}
        self.by_id = {}
        self.lobby_of = {}  # socket -> lobby it hosts or joined

    async def send(self, ws, **message):
        try:
            await ws.send(json.dumps(message, separators=(",", ":"), sort_keys=True, ensure_ascii=False))
        except websockets.ConnectionClosed:
            pass

    def new_code(self):
        for _ in range(100):
            lobby_code = "".join(secrets.choice(CODE_ALPHABET) for _ in range(6))
            if lobby_code not in self.by_code:
                return lobby_code
        return None

    async def handle(self, ws, path=None):
        try:
            async for text in ws:
                if isinstance(text, bytes):
                    continue
                if self.args.log_messages:
                    log("recv " + text)
                try:
                    msg = json.loads(text)
                except ValueError:
                    continue
                if not isinstance(msg, dict) or not isinstance(msg.get("t"), str):
                    continue
                await self.dispatch(ws, msg)
        except websockets.ConnectionClosed:
            pass
        finally:
            await self.left(ws)

    def checks(self, msg):
        if msg.get("proto") != PROTO:
            return "protocol-mismatch"
        if msg.get("game") != GAME:
            return "unsupported-game"
        return None

    async def dispatch(self, ws, msg):
        kind = msg["t"]
        if kind == "host":
            await self.host(ws, msg)
        elif kind == "join":
            await self.join(ws, msg)
        elif kind == "signal":
            lobby = self.lobby_of.get(ws)
            data = msg.get("data")
            if lobby and lobby.guest and isinstance(data, dict):
                other = lobby.guest if ws is lobby.host else lobby.host
                await self.send(other, t="signal", data=data)
        elif kind == "list":
            listed = [
                {"id": l.id, "name": l.name, "build": l.build, "players": 2 if l.guest else 1, "max": 2,
                 "password": l.password}
                for l in self.by_code.values() if l.public and not l.guest
            ][:MAX_LISTED]
            await self.send(ws, t="lobbies", lobbies=listed)

    async def host(self, ws, msg):
        error = self.checks(msg)
        name, build = msg.get("name"), msg.get("build")
        if not error and not (isinstance(name, str) and isinstance(build, str)):
            error = "bad-request"
        if not error and ws in self.lobby_of:
            error = "already-in-a-lobby"
        if not error and len(self.by_code) >= self.args.max_lobbies:
            error = "server-full"
        if error:
            return await self.send(ws, t="error", error=error)
        lobby = Lobby(ws, name[:NAME_MAX], build[:BUILD_MAX], msg.get("public") is True, msg.get("password") is True)
        lobby.code = self.new_code()
        if lobby.code is None:
            return await self.send(ws, t="error", error="server-full")
        self.by_code[lobby.code] = lobby
        self.by_id[lobby.id] = lobby
        self.lobby_of[ws] = lobby
        log(f"lobby {lobby.code} opened ({'public' if lobby.public else 'private'})")
        await self.send(ws, t="hosted", code=lobby.code)

    async def join(self, ws, msg):
        error = self.checks(msg)
        if error:
            return await self.send(ws, t="error", error=error)
        if ws in self.lobby_of:
            return await self.send(ws, t="error", error="already-in-a-lobby")
        code, lobby_id = msg.get("code"), msg.get("id")
        lobby = None
        if isinstance(code, str):
            lobby = self.by_code.get(code.upper())
        elif isinstance(lobby_id, str):
            lobby = self.by_id.get(lobby_id)
            if lobby and not lobby.public:
                lobby = None
        if lobby is None:
            return await self.send(ws, t="error", error="lobby-not-found")
        if lobby.guest is not None:
            return await self.send(ws, t="error", error="lobby-full")
        if msg.get("build") != lobby.build:
            return await self.send(ws, t="error", error="build-mismatch", expected=lobby.build)
        lobby.guest = ws
        lobby.token = secrets.token_hex(16)
        self.lobby_of[ws] = lobby
        log(f"lobby {lobby.code}: a player joined")
        await self.send(ws, t="joined", token=lobby.token)
        await self.send(lobby.host, t="peer-joined", token=lobby.token)

    async def left(self, ws):
        lobby = self.lobby_of.pop(ws, None)
        if lobby is None:
            return
        if ws is lobby.host:
            self.by_code.pop(lobby.code, None)
            self.by_id.pop(lobby.id, None)
            log(f"lobby {lobby.code} closed")
            if lobby.guest is not None:
                self.lobby_of.pop(lobby.guest, None)
                await self.send(lobby.guest, t="closed", reason="host-left")
        elif ws is lobby.guest:
            lobby.guest = None
            lobby.token = None
            lobby.waiting_since = time.monotonic()
            log(f"lobby {lobby.code}: the player left")
            await self.send(lobby.host, t="peer-left")

    async def expire(self):
        while True:
            await asyncio.sleep(min(self.args.lobby_ttl, 30))
            now = time.monotonic()
            for lobby in list(self.by_code.values()):
                if lobby.guest is None and now - lobby.waiting_since > self.args.lobby_ttl:
                    await self.send(lobby.host, t="closed", reason="expired")
                    await lobby.host.close()


async def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    p.add_argument("--port", type=int, default=8787, help="port (0: any free one; the line printed names it)")
    p.add_argument("--cert", help="certificate chain (PEM): serve wss://")
    p.add_argument("--key", help="its private key (PEM)")
    p.add_argument("--max-lobbies", type=int, default=1000, help="lobbies at once (default 1000)")
    p.add_argument("--lobby-ttl", type=float, default=1800, help="seconds a lobby waits for a player (default 1800)")
    p.add_argument("--log-messages", action="store_true", help="print every message received")
    args = p.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    server = Server(args)
    async with websockets.serve(server.handle, args.host, args.port, ssl=context, max_size=MAX_MESSAGE,
                                ping_interval=None) as ws_server:
        port = ws_server.sockets[0].getsockname()[1]
        log(f"listening on {'wss' if context else 'ws'}://{args.host}:{port}")
        await server.expire()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
