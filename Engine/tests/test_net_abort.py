"""Session.abort ends a request at every stage, the connect and the TLS handshake included, so the bound on a
look lets go of a server that takes the connection and never answers. The sessions here wait 600 s for a
silent socket, so whatever ends a request sooner is the abort."""
import os
import socket
import threading
import time
import unittest
from unittest import mock

from tests.fixtures.httpserver import CERT_FILE, KINDS, MediaServer
from vamber_engine import floor, listing
from vamber_engine.net import NetError, Session

PATIENT = 600.0


class SilentServer:
    """Accepts on 127.0.0.1, reads what the client says (a TLS hello) and never answers; notes each
    connection's first bytes and when the client hung up."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.heard = threading.Event()
        self.closed = threading.Event()
        self.first: list[bytes] = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(PATIENT)
            try:
                self.first.append(conn.recv(4096))
                self.heard.set()
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            self.closed.set()

    def close(self):
        self.listener.close()


class FullServer:
    """Listens on 127.0.0.1 with its queue of waiting connections full and never accepts: a further
    connect waits for an answer to its opening."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=0)
        self.port = self.listener.getsockname()[1]
        self.waiting = []
        while True:
            sock = socket.socket()
            sock.settimeout(1.0)
            try:
                sock.connect(("127.0.0.1", self.port))
            except OSError:  # the queue is full
                sock.close()
                break
            self.waiting.append(sock)

    def close(self):
        for sock in self.waiting:
            sock.close()
        self.listener.close()


class Request(threading.Thread):
    """session.open(url) in a thread of its own; `error` is what ended it."""

    def __init__(self, session, url):
        super().__init__(daemon=True)
        self.session, self.url, self.error = session, url, None
        self.start()

    def run(self):
        try:
            self.session.open(self.url).close()
        except NetError as err:
            self.error = err


def connecting(session):
    """Whether one of the session's connections has a socket that is still connecting."""
    for conn in list(session._connections):
        sock = conn.sock
        if sock is not None:
            try:
                sock.getpeername()
            except OSError:
                return True
    return False


class AbortTest(unittest.TestCase):
    def test_an_abort_cuts_a_tls_handshake_the_server_never_answers(self):
        server = SilentServer()
        self.addCleanup(server.close)
        session = Session(timeout=PATIENT)
        request = Request(session, "https://127.0.0.1:%d/v.mp4" % server.port)
        # The client's hello has arrived: the handshake is under way.
        self.assertTrue(server.heard.wait(30))
        self.assertEqual(server.first[0][:1], b"\x16")  # a TLS handshake record
        session.abort()
        request.join(60)
        self.assertFalse(request.is_alive())
        self.assertIsInstance(request.error, NetError)
        self.assertTrue(server.closed.wait(30))

    def test_an_abort_cuts_a_connect_that_gets_no_answer(self):
        server = FullServer()
        self.addCleanup(server.close)
        session = Session(timeout=PATIENT)
        request = Request(session, "http://127.0.0.1:%d/v.mp4" % server.port)
        deadline = time.monotonic() + 30
        while not connecting(session) and request.is_alive() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(connecting(session))
        session.abort()
        request.join(60)
        self.assertFalse(request.is_alive())
        self.assertIsInstance(request.error, NetError)


class LookBoundTest(unittest.TestCase):
    def test_a_look_at_a_tls_server_that_never_answers_ends_with_its_bound(self):
        server = SilentServer()
        self.addCleanup(server.close)
        url = "https://127.0.0.1:%d/talk.html" % server.port
        said = []
        resolver = listing.Resolver(said.append, retry_base=0.02, look_bound=0.5)
        got = resolver.resolve([url], lambda: Session(timeout=PATIENT), no_answer="No answer in time.")
        self.assertEqual([(s["url"], s.get("failure")) for s in got["singles"]], [(url, "No answer in time.")])
        self.assertIn(f"{url}: no answer within 0.5 s.", said)
        # The look let go of the server when its bound was reached, not when its socket timed out.
        self.assertTrue(server.heard.is_set())
        self.assertTrue(server.closed.wait(60))


# Every way a server frames its answers, over plain HTTP and over TLS, and a body whose end is its
# connection's (no length).
SERVERS = [(kind, tls, True) for tls in (False, True) for kind in KINDS] + [("http/1.0", False, False)]
ENDED = 30  # seconds a stopped read may take to end here; the trickle would take five minutes


class Reader(threading.Thread):
    """Reads url's whole body with session (under the floor with guarded) in a thread of its own; `error` is
    what ended it, `got` the bytes read."""

    def __init__(self, session, url, guarded=False):
        super().__init__(daemon=True)
        self.session, self.url, self.guarded = session, url, guarded
        self.error, self.got = None, None
        self.start()

    def read(self):
        with self.session.open(self.url) as resp:
            return resp.read_whole(1 << 20)

    def run(self):
        try:
            self.got = floor.guarded(self.session, self.read, 2.0) if self.guarded else self.read()
        except NetError as err:
            self.error = err


class StopWhateverTheFramingTest(unittest.TestCase):
    """A body that trickles two bytes a second, read through a session: abort, cut and the floor end the read,
    and the server sees its connection closed, however the server frames its answer."""

    def setUp(self):
        patch = mock.patch.dict(os.environ, {"SSL_CERT_FILE": CERT_FILE})
        patch.start()
        self.addCleanup(patch.stop)

    def serve(self, kind, tls, length):
        server = MediaServer(tls=tls, kind=kind).start()
        self.addCleanup(server.stop)
        route = server.add("/trickle.html", b"<html>" + b" " * 600, "text/html", rate=2, chunk=1,
                           send_length=length)
        return server, route

    def test_abort_cut_and_the_floor_end_a_read_whatever_the_framing(self):
        stops = [("abort", lambda session: session.abort()), ("cut", lambda session: session.cut()),
                 ("floor", None)]
        for kind, tls, length in SERVERS:
            for how, stop in stops:
                with self.subTest(kind=kind, tls=tls, length=length, stop=how):
                    server, route = self.serve(kind, tls, length)
                    session = Session(timeout=PATIENT)
                    reader = Reader(session, server.url("/trickle.html"), guarded=stop is None)
                    deadline = time.monotonic() + ENDED
                    while session.received < 2 and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertGreaterEqual(session.received, 2)  # the body is being read
                    if stop is not None:
                        stop(session)
                    reader.join(ENDED)
                    self.assertFalse(reader.is_alive())
                    self.assertIsNone(reader.got)  # not taken for a whole body
                    self.assertIsInstance(reader.error, NetError)
                    if stop is None:
                        self.assertEqual(reader.error.kind, "slow")
                    self.assertTrue(route.hung_up.wait(ENDED))
                    if how == "cut":
                        # A cut session still sends its next request.
                        server.add("/fine.html", b"<html>fine", "text/html")
                        with session.open(server.url("/fine.html")) as resp:
                            self.assertEqual(resp.read_whole(100), b"<html>fine")


if __name__ == "__main__":
    unittest.main()
