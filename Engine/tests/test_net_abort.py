"""Session.abort ends a request at every stage, the connect and the TLS handshake included, so the bound on a
look lets go of a server that takes the connection and never answers. The sessions here wait 600 s for a
silent socket, so whatever ends a request sooner is the abort."""
import socket
import threading
import time
import unittest

from vamber_engine import listing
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


if __name__ == "__main__":
    unittest.main()
