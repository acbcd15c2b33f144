"""Lends ffmpeg and ffprobe one remote media address through the engine's own HTTP layer.

ffmpeg's own HTTP client would carry the cookies to every host a redirect or a playlist names, and
would not check certificates on every path; so the programs are never given a remote address nor a
cookie. They read http://127.0.0.1:PORT/TOKEN instead, where the engine answers each request (ranges
included) by asking the real address with its Session: certificates checked against the system's
authorities, redirects followed by the engine with the cookies chosen again for each hop.

Only the address lent is served, only under its random token, only to this user's processes.
"""

from __future__ import annotations

import http.server
import os
import secrets
import socket
import sys
import threading
from typing import Optional

from . import logs
from .net import NetError, Session
from .resolve import disguised

logger = logs.get(__name__)

_PASSED_ON = ("Content-Type", "Content-Length", "Content-Range", "Accept-Ranges", "Last-Modified", "ETag")
CHUNK = 64 * 1024


class Relay:
    """with Relay(session, url) as address: ... (the address ffmpeg reads url through)."""

    def __init__(self, session: Session, url: str):
        self.session = session
        self.url = url
        self.token = secrets.token_urlsafe(24)
        self._server: Optional[_Server] = None
        self._thread: Optional[threading.Thread] = None
        self.address = ""
        self.refused = ""  # what the address sent instead of media ("a playlist"), when it did

    def __enter__(self) -> str:
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.relay = self
        port = self._server.server_address[1]
        self.address = f"http://127.0.0.1:{port}/{self.token}"
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1},
                                        name="relay", daemon=True)
        self._thread.start()
        return self.address

    def __exit__(self, *exc) -> None:
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    relay: Relay

    def verify_request(self, request, client_address) -> bool:
        return _same_user(client_address, self.server_address)

    def handle_error(self, request, client_address):
        logger.info(f"relay of {self.relay.url}: request from {client_address} broke off")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection: a seek is a new connection

    def log_message(self, fmt, *args):
        pass

    def do_HEAD(self):
        self._relay("HEAD")

    def do_GET(self):
        self._relay("GET")

    def _relay(self, method: str) -> None:
        relay: Relay = self.server.relay  # type: ignore[attr-defined]
        if self.path != "/" + relay.token:
            self.send_error(404)
            return
        headers = {}
        if self.headers.get("Range"):
            headers["Range"] = self.headers["Range"]
        # Each request its own Session over the one jar: the cookies a site sets carry on; ending the
        # lender's session ends it too.
        web = Session(jar=relay.session.jar, timeout=relay.session.timeout, parent=relay.session)
        try:
            resp = web.open(relay.url, method, headers, accept_status=(416,))
        except NetError as err:
            logger.info(f"relay of {relay.url}: {err}")
            self.send_error(502, explain=str(err))
            return
        with resp:
            first = b""
            if method == "GET":
                first = resp.read_all(4096)
                at_start = resp.status == 200 or (resp.content_range() or (None,))[0] == 0
                what = disguised(first) if at_start else ""
                if what:
                    # A playlist or a page would make ffmpeg open what it names: never handed on.
                    relay.refused = what
                    self.send_error(502, explain=what)
                    return
            self.send_response(resp.status)
            for name in _PASSED_ON:
                if resp.headers.get(name):
                    self.send_header(name, resp.headers[name])
            self.end_headers()
            if method == "HEAD":
                return
            try:
                self.wfile.write(first)
                while True:
                    chunk = resp.read(CHUNK)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
            except (NetError, OSError):
                pass  # ffmpeg hung up to seek elsewhere, or the server did: the answer simply ends


def _same_user(client, server) -> bool:
    """Whether the connection from client (ip, port) to server comes from a process of this user:
    the token stands in ffmpeg's arguments, which other users may read."""
    want_local = _proc_address(client)
    want_remote = _proc_address(server)
    try:
        with open("/proc/net/tcp", encoding="ascii") as table:
            rows = table.read().splitlines()[1:]
    except OSError:
        return True  # no table to ask (not Linux): the token alone guards the address
    for row in rows:
        fields = row.split()
        if len(fields) > 7 and fields[1] == want_local and fields[2] == want_remote:
            return int(fields[7]) == os.getuid()
    return False


def _proc_address(address) -> str:
    """ip:port as /proc/net/tcp writes it (the IPv4 address in host byte order, in hex)."""
    host, port = address[0], address[1]
    packed = socket.inet_aton(host)
    return f"{int.from_bytes(packed, sys.byteorder):08X}:{port:04X}"
