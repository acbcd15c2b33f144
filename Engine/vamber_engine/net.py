"""HTTP(S) requests for the engine: redirects, cookies per hop, plain-words errors, abortable bodies.

Built on http.client rather than urllib so that a worker can abort a body read that blocks on a
slow server (pause and cancel must act at once) and so that every hop of a redirect gets exactly
the cookies that match it.
"""

from __future__ import annotations

import email.utils
import errno
import http.client
import re
import socket
import ssl
import threading
import time
import weakref
from typing import IO, Callable, Optional
from urllib.parse import SplitResult, quote, urljoin, urlsplit, urlunsplit

from .cookies import CookieFileError, CookieJar
from .publicsuffix import registrable_domain

USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0 Safari/537.36")
DEFAULT_TIMEOUT = 20.0
MAX_REDIRECTS = 10


class NetError(Exception):
    """A request failed; str(err) is a sentence for the user. retry_after: the seconds an answer asked
    the client to wait before trying again (its Retry-After), None when it said nothing."""

    def __init__(self, message: str, kind: str = "network", status: int = 0, retry_after: Optional[float] = None):
        super().__init__(message)
        self.kind = kind
        self.status = status
        self.retry_after = retry_after


def retry_after(value: Optional[str]) -> Optional[float]:
    """Seconds from now that a Retry-After header names (a number of seconds or a date); None when absent
    or unreadable."""
    value = (value or "").strip()
    if not value:
        return None
    if value.isdigit():
        return float(value)
    try:
        moment = email.utils.parsedate_to_datetime(value)
    except (TypeError, ValueError, IndexError):
        return None
    if moment is None or moment.tzinfo is None:
        return None
    return max(0.0, moment.timestamp() - time.time())


def too_large(what: str, limit: int) -> NetError:
    return NetError(f"{what} is larger than {_size_text(limit)}, more than the engine reads.", kind="too-large")


def _size_text(n: int) -> str:
    return f"{n >> 20} MB" if n >= 1 << 20 else f"{n >> 10} KB"


def read_limited(stream: IO, limit: int, what: str) -> bytes:
    """All of a file-like stream (an urllib answer); NetError when it holds more than limit bytes."""
    data = stream.read(limit + 1)
    if len(data) > limit:
        raise too_large(what, limit)
    return data


def _describe_host(parts) -> str:
    host = parts.hostname or "?"
    if parts.port:
        return f"{host}:{parts.port}"
    return host


def _quote_target(parts) -> str:
    path = quote(parts.path or "/", safe="/%:@!$&'()*+,;=-._~")
    query = quote(parts.query, safe="/%:@!$&'()*+,;=-._~?")
    return path + ("?" + query if query else "")


def origin(url: str) -> tuple[str, str, int]:
    """(scheme, host, port) of an address, the port written or the scheme's own."""
    parts = urlsplit(url)
    scheme = parts.scheme.lower()
    try:
        port = parts.port
    except ValueError:
        port = None
    return scheme, (parts.hostname or "").lower(), port or {"http": 80, "https": 443}.get(scheme, 0)


def site(url: str) -> tuple[str, str]:
    """(scheme, registrable domain) of an address: what a browser counts as one site when it decides
    whether a page's requests carry cookies. The port does not count; an IP address is a site of its own."""
    parts = urlsplit(url)
    return parts.scheme.lower(), registrable_domain(parts.hostname or "")


# The site of what was itself fetched without cookies: nothing it names gets any.
NO_SITE = ("", "")


def check_url(url: str) -> SplitResult:
    parts = urlsplit(url.strip())
    if parts.scheme.lower() not in ("http", "https") or not parts.hostname:
        raise NetError(f"{url or 'An empty text'} is not a web address (it must start with http:// or https://).",
                       kind="bad-url")
    return parts


class Response:
    credentialed = True  # whether every hop to it could carry cookies (Session.open's rule)
    """An open response. read() gives body bytes; abort() unblocks a read from another thread."""

    def __init__(self, conn: http.client.HTTPConnection, resp: http.client.HTTPResponse,
                 sock: Optional[socket.socket], url: str, timeout: float = DEFAULT_TIMEOUT,
                 counted: Callable[[int], None] = lambda n: None):
        """counted(n) is told of each n body bytes read."""
        self._conn = conn
        self._counted = counted
        self.timeout = timeout
        self._resp = resp
        self._sock = sock
        self.url = url
        self.status = resp.status
        self.reason = resp.reason
        self.headers = resp.headers
        self.aborted = False
        self._lock = threading.Lock()

    @property
    def content_type(self) -> str:
        return (self.headers.get("Content-Type") or "").split(";", 1)[0].strip().lower()

    @property
    def length(self) -> Optional[int]:
        value = self.headers.get("Content-Length")
        if value is None or self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            return None
        try:
            n = int(value)
        except ValueError:
            return None
        return n if n >= 0 else None

    def content_range(self) -> Optional[tuple[int, int, Optional[int]]]:
        """(first, last, total) of a 206 answer's Content-Range; total None when "*"."""
        m = re.fullmatch(r"\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*", self.headers.get("Content-Range") or "")
        if not m:
            return None
        total = None if m.group(3) == "*" else int(m.group(3))
        return int(m.group(1)), int(m.group(2)), total

    def total_size(self) -> Optional[int]:
        """Size of the whole resource, from Content-Range or Content-Length."""
        if self.status == 206:
            cr = self.content_range()
            return cr[2] if cr else None
        return self.length

    def read(self, amount: int = 65536) -> bytes:
        """Up to amount bytes as soon as some arrive; b"" at the end of the body."""
        try:
            data = self._resp.read1(amount)
            if not data and self._cut_short():
                raise ConnectionAbortedError(errno.ECONNABORTED, "the request was cut")
            self._counted(len(data))
            return data
        except (http.client.IncompleteRead, ConnectionError, socket.timeout, ssl.SSLError, OSError) as err:
            if self.aborted:
                return b""
            if isinstance(err, socket.timeout):
                raise NetError(f"The server stopped sending data (no answer for {self.timeout:g} seconds).",
                               kind="timeout") from err
            raise NetError("The connection was lost during the transfer.", kind="dropped") from err

    def _cut_short(self) -> bool:
        """Whether an end of the body is the session's cut: a body that ends with its connection has no
        end of its own to tell a cut from."""
        return (not self.aborted and getattr(self._conn, "ended", False) and self._resp.length is None
                and not self._resp.chunked)

    def read_all(self, limit: int) -> bytes:
        """The body's first limit bytes at most (the rest is left unread)."""
        chunks, size = [], 0
        while size < limit:
            chunk = self.read(min(65536, limit - size))
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
        return b"".join(chunks)

    def read_whole(self, limit: int, what: str = "", already: int = 0) -> bytes:
        """The rest of the body; NetError (kind "too-large") when, with the `already` bytes read
        before, it is longer than limit bytes."""
        data = self.read_all(limit - already + 1)
        if already + len(data) > limit:
            raise too_large(what or self.url, limit)
        # A body that ends before its announced length was cut off, not short.
        if not self.aborted and self.length is not None and already + len(data) < self.length:
            raise NetError("The connection was lost during the transfer.", kind="dropped")
        return data

    def text(self, limit: int = 4 << 20) -> str:
        data = self.read_whole(limit)
        charset = "utf-8"
        m = re.search(r"charset=([\w.-]+)", self.headers.get("Content-Type") or "", re.I)
        if m:
            charset = m.group(1)
        try:
            return data.decode(charset, "replace")
        except LookupError:
            return data.decode("utf-8", "replace")

    def abort(self) -> None:
        """Make a blocked read return at once (pause, cancel)."""
        with self._lock:
            self.aborted = True
            if isinstance(self._conn, _Connection):
                self._conn.end()
            elif self._sock is not None:
                try:
                    self._sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self) -> None:
        try:
            self._resp.close()
        finally:
            self._conn.close()

    def __enter__(self) -> "Response":
        return self

    def __exit__(self, *exc):
        self.close()


class _Connection(http.client.HTTPConnection):
    """A connection that keeps every socket it made from the moment it exists, so that Session.abort cuts a
    connect or a TLS handshake under way (shutting a socket down ends both) as it cuts a read. http.client
    lets go of `sock` as soon as an answer will close the connection (HTTP/1.0, "Connection: close"), while
    its body is still read through it: `sockets` keeps it within reach. stopped() tells whether the session
    was aborted before the socket could be seen."""

    def __init__(self, *args, stopped, **kwargs):
        super().__init__(*args, **kwargs)
        self._stopped = stopped
        self.sockets: list[socket.socket] = []
        self.ended = False  # its session cut it: a body that then ends early was cut, not whole

    def _seen(self, sock: socket.socket) -> None:
        self.sock = sock
        self.sockets.append(sock)
        if self._stopped():
            raise ConnectionAbortedError(errno.ECONNABORTED, "the request was stopped")

    def end(self) -> None:
        """Shuts down every socket of the request from another thread; a closed one is left alone."""
        self.ended = True
        for sock in list(self.sockets):
            if sock.fileno() < 0:
                continue
            try:
                # The plain socket's shutdown: a TLS socket's own would also drop its state under a
                # handshake or a read running in another thread.
                socket.socket.shutdown(sock, socket.SHUT_RDWR)
            except OSError:
                pass

    def _tcp(self) -> socket.socket:
        failure: Optional[OSError] = None
        for family, kind, proto, _, address in socket.getaddrinfo(self.host, self.port, 0, socket.SOCK_STREAM):
            sock = socket.socket(family, kind, proto)
            try:
                self._seen(sock)
                sock.settimeout(self.timeout)
                sock.connect(address)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                return sock
            except OSError as err:
                self.sock = None
                sock.close()
                failure = err
                if self._stopped():
                    break
        raise failure or OSError(f"no address for {self.host}")

    def connect(self) -> None:
        self._tcp()


class _TLSConnection(_Connection):
    default_port = http.client.HTTPS_PORT

    def __init__(self, *args, context: ssl.SSLContext, **kwargs):
        super().__init__(*args, **kwargs)
        self._tls = context

    def connect(self) -> None:
        tls = self._tls.wrap_socket(self._tcp(), server_hostname=self.host, do_handshake_on_connect=False)
        self._seen(tls)
        tls.do_handshake()


class Session:
    """Requests sharing one cookie jar (the cookie file's cookies plus those sites set)."""

    def __init__(self, cookies_file: str = "", timeout: float = DEFAULT_TIMEOUT,
                 jar: Optional[CookieJar] = None, parent: Optional["Session"] = None):
        """parent: a session whose abort ends this one too."""
        if jar is not None:
            self.jar = jar
        else:
            try:
                self.jar = CookieJar.from_file(cookies_file)
            except CookieFileError as err:
                raise NetError(str(err), kind="cookies") from err
        self.timeout = timeout
        self._aborted = False
        self._received = 0
        self._connections = weakref.WeakSet()
        self._children: weakref.WeakSet = weakref.WeakSet()
        self._connections_lock = threading.Lock()
        if parent is not None:
            parent._adopt(self)

    def _adopt(self, child: "Session") -> None:
        with self._connections_lock:
            self._children.add(child)
            aborted = self._aborted
        if aborted:
            child.abort()

    @property
    def received(self) -> int:
        """Body bytes read so far by this session's requests."""
        with self._connections_lock:
            return self._received

    def _count(self, n: int) -> None:
        with self._connections_lock:
            self._received += n

    def abort(self) -> None:
        """Ends this session's requests, and those of the sessions made with it as their parent, from
        another thread: a connect, a TLS handshake, a wait for an answer or a read under way returns at once,
        and no new request is sent."""
        self._end_requests(abort=True)

    def cut(self) -> None:
        """Ends the requests under way as abort() does, from another thread; later ones are still sent
        (the next try of what was cut)."""
        self._end_requests(abort=False)

    def _end_requests(self, abort: bool) -> None:
        with self._connections_lock:
            self._aborted = self._aborted or abort
            connections = list(self._connections)
            children = list(self._children)
        for child in children:
            child._end_requests(abort)
        for conn in connections:
            conn.end()

    def _stopped(self) -> bool:
        with self._connections_lock:
            return self._aborted

    def _watch(self, conn: http.client.HTTPConnection) -> None:
        with self._connections_lock:
            if self._aborted:
                raise NetError("The request was stopped.", kind="aborted")
            self._connections.add(conn)

    def open(self, url: str, method: str = "GET", headers: Optional[dict] = None,
             accept_status: tuple = (), credentials_origin: Optional[tuple] = None,
             credentials_site: Optional[tuple] = None) -> Response:
        """Send a request, following redirects. Statuses of 400 and above raise NetError unless
        listed in accept_status. With credentials_origin (an origin()) or credentials_site (a site(), or
        NO_SITE), cookies are sent and kept only while every hop so far is on that origin or site, as a
        browser fetches another origin or site without credentials."""
        parts = check_url(url)
        url = urlunsplit(parts)

        def allowed(hop: str) -> bool:
            return ((credentials_origin is None or origin(hop) == credentials_origin)
                    and (credentials_site is None or site(hop) == credentials_site))

        credentials = allowed(url)
        for _ in range(MAX_REDIRECTS + 1):
            resp = self._once(url, parts, method, headers or {}, credentials)
            if resp.status in (301, 302, 303, 307, 308) and resp.headers.get("Location"):
                target = urljoin(url, resp.headers["Location"].strip())
                resp.close()
                try:
                    parts = check_url(target)
                except NetError:
                    raise NetError(f"The server at {_describe_host(parts)} redirected to {target}, which is not a web address.", kind="http", status=resp.status)
                url = urlunsplit(parts)
                credentials = credentials and allowed(url)
                if resp.status == 303 and method not in ("GET", "HEAD"):
                    method = "GET"
                continue
            if resp.status >= 400 and resp.status not in accept_status:
                status, reason, wait = resp.status, resp.reason, retry_after(resp.headers.get("Retry-After"))
                resp.close()
                raise NetError(_status_text(status, reason, url), kind="http", status=status, retry_after=wait)
            resp.credentialed = credentials
            return resp
        raise NetError(f"The server at {_describe_host(parts)} redirected too many times.", kind="http")

    def _once(self, url: str, parts, method: str, headers: dict, credentials: bool = True) -> Response:
        host = parts.hostname or ""
        try:
            host.encode("ascii")
        except UnicodeEncodeError:
            host = host.encode("idna").decode("ascii")
        where = _describe_host(parts)
        if parts.scheme.lower() == "https":
            conn = _TLSConnection(host, parts.port, timeout=self.timeout, context=ssl.create_default_context(),
                                  stopped=self._stopped)
        else:
            conn = _Connection(host, parts.port, timeout=self.timeout, stopped=self._stopped)
        self._watch(conn)
        all_headers = {"User-Agent": USER_AGENT, "Accept": "*/*", "Accept-Encoding": "identity",
                       "Accept-Language": "en;q=0.9, *;q=0.5"}
        all_headers.update(headers)
        cookie = self.jar.header(url) if credentials else ""
        if cookie:
            all_headers["Cookie"] = cookie
        try:
            conn.connect()
            self._watch(conn)  # aborted while connecting: no request is sent
            conn.request(method, _quote_target(parts), headers=all_headers)
            sock = conn.sock
            resp = conn.getresponse()
        except NetError:
            conn.close()
            raise
        except socket.gaierror as err:
            conn.close()
            raise NetError(f"The host {parts.hostname} could not be found ({err.strerror or err}).",
                           kind="unreachable") from err
        except ConnectionRefusedError as err:
            conn.close()
            raise NetError(f"Could not connect to {where}: the connection was refused.",
                           kind="unreachable") from err
        except socket.timeout as err:
            conn.close()
            raise NetError(f"{where} did not answer in time.", kind="timeout") from err
        except ssl.SSLError as err:
            conn.close()
            raise NetError(f"The secure connection to {where} failed: {err.reason or err}.",
                           kind="tls") from err
        except (http.client.HTTPException, ConnectionError) as err:
            conn.close()
            raise NetError(f"{where} closed the connection without a valid answer.", kind="dropped") from err
        except OSError as err:
            conn.close()
            if err.errno in (errno.ENETUNREACH, errno.EHOSTUNREACH):
                raise NetError(f"{where} cannot be reached from this computer.", kind="unreachable") from err
            raise NetError(f"Could not connect to {where}: {err.strerror or err}.", kind="unreachable") from err
        set_cookies = resp.headers.get_all("Set-Cookie") or []
        if set_cookies and credentials:
            self.jar.remember(url, set_cookies)
        return Response(conn, resp, sock, url, self.timeout, self._count)


# Where a site's sign-in comes from: the built-in browser's cookies reach a download only for a page sent
# from the browser, or for every site with the cookie source "Built-in browser".
_SIGN_IN = ("sign in to it in the Browser place and send the page from there, "
            "or set Settings > Downloads > Cookies to \"Built-in browser\"")


def _status_text(status: int, reason: str, url: str) -> str:
    host = urlsplit(url).hostname or url
    plain = {
        401: f"the page needs you to sign in ({_SIGN_IN})",
        403: f"access is forbidden (the page may need you to sign in: {_SIGN_IN})",
        404: "the page was not found",
        410: "the page is gone",
        429: "too many requests; try again later",
    }.get(status)
    if plain is None:
        plain = "the server had a problem" if status >= 500 else "the request was refused"
    return f"{host} answered {status} {reason or ''}: {plain}."


def fetch_head(session: Session, url: str) -> Response:
    """HEAD, or a one-byte ranged GET when the server refuses HEAD. The caller closes the answer."""
    try:
        return session.open(url, "HEAD")
    except NetError as err:
        if err.kind != "http" or err.status not in (400, 403, 405, 501):
            raise
    return session.open(url, "GET", {"Range": "bytes=0-0"})
