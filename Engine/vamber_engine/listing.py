"""Pasted addresses into single videos and listings, and listings page by page.

A page (or playlist) with several media becomes a listing. A page that links to two or
more playlists is a listing with sections: one per linked playlist, paged from that
playlist's address, plus one for the media the page links to directly (those come all at
once). A listing without sections is flat and comes whole.
"""

from __future__ import annotations

import math
import threading
from html.parser import HTMLParser
import time
from dataclasses import dataclass, field
from typing import Callable, Optional
from urllib.parse import urljoin, urlsplit, urlunsplit

from . import logs, pages, resolve
from .net import NetError, Session, fetch_head
from .retries import RETRY_BASE, Retries, retrying

PAGE_SIZE = 50
MAX_INPUTS = 500  # addresses resolved per batch
# Looks side by side: WORKERS at once, but a look that has not ended within LOOK_PATIENCE seconds no longer
# keeps the others waiting: another begins beside it, up to MAX_LOOKS at once and HOST_LOOKS on one host.
WORKERS = 6
LOOK_PATIENCE = 3.0
MAX_LOOKS = 24
HOST_LOOKS = 8
CACHE_SECONDS = 300
CACHE_ENTRIES = 64
MAX_PAGES = 20  # pages of one paginated listing page followed at most
# The look at one added address, its tries and its reading together, ends within this many seconds
# whatever its server does: a batch is answered at most this long after its last look began.
LOOK_BUDGET = 45.0

OCTET_TYPES = ("", "application/octet-stream", "binary/octet-stream")


@dataclass
class Found:
    """What one address holds: one medium, or a listing (flat or with sections)."""
    kind: str  # "single" or "listing"
    url: str
    title: str = ""
    thumbnail: str = ""
    channel: str = ""
    entries: list = field(default_factory=list)  # pages.LinkEntry of a flat listing
    sections: list = field(default_factory=list)  # Section of a sectioned listing
    notes: list = field(default_factory=list)


@dataclass
class Section:
    name: str
    source: str  # "" when the section is sent whole
    entries: list  # pages.LinkEntry


def note(input_text: str, reason: str, count: Optional[int] = None, shown: Optional[int] = None,
         failure: str = "") -> dict:
    """failure: what went wrong, for a note about an input that could not be read."""
    out = {"input": input_text, "reason": reason}
    if count is not None:
        out["count"] = count
    if shown is not None:
        out["shown"] = shown
    if failure:
        out["failure"] = failure
    return out


def entry(link, section: str = "", playlist: str = "", channel: str = "") -> dict:
    duration = float(getattr(link, "duration", 0.0) or 0.0)
    return {"url": link.url, "title": link.title or pages.title_from_url(link.url),
            "thumbnail": getattr(link, "thumbnail", "") or "", "playlist": playlist, "channel": channel,
            "duration": duration if math.isfinite(duration) and duration > 0 else 0.0, "section": section}


def normalise(line: str) -> Optional[str]:
    """The web address a pasted piece names, or None. A bare host name gets https://."""
    text = line.strip()
    if not text or any(c.isspace() for c in text):
        return None
    if "://" not in text:
        host = text.split("/", 1)[0]
        name, _, port = host.partition(":")
        if "." not in name.strip(".") or "@" in host or (port and not port.isdigit()):
            return None
        text = "https://" + text
    parts = urlsplit(text)
    if parts.scheme.lower() not in ("http", "https") or not parts.hostname:
        return None
    return urlunsplit((parts.scheme.lower(), parts.netloc, parts.path, parts.query, parts.fragment))


# ------------------------------------------------------------------ looking at one address

def _read(session: Session, url: str):
    """(final url, content type, body bytes, body text) of a GET."""
    with session.open(url) as resp:
        data = resp.read_whole(resolve.PAGE_LIMIT, resp.url)
        text = resolve._decode(data, resp.headers.get("Content-Type") or "")
        return resp.url, resp.content_type, data, text


def inspect(session: Session, url: str, depth: int = 0, log: Callable[[str], None] = lambda message: None) -> Found:
    """Raises NetError when the address cannot be fetched, resolve.NotMedia when it holds nothing."""
    head = fetch_head(session, url)
    try:
        ctype, final = head.content_type, head.url
        kind = pages.media_kind(ctype, final)
        if kind is None and ctype in OCTET_TYPES:
            kind = resolve._sniff_remote(session, final)
    finally:
        head.close()
    if kind in ("video", "audio", "manifest"):
        return Found("single", url, title=pages.title_from_url(final))

    final, ctype, data, text = _read(session, final)
    if kind == "playlist" or pages.looks_like_m3u(data):
        res = resolve._from_playlist(url, final, text)
        if res.kind != "listing":
            return Found("single", url, title=res.title)
        return Found("listing", url, title=res.title, entries=list(res.entries))
    if ctype not in pages.HTML_TYPES and not pages.looks_like_html(data):
        raise resolve.NotMedia(f"{final} holds no video or audio.")

    info = pages.parse_html(text, final)
    linked = _unique(info.playlist_links)
    direct = info.entries()
    following = next_page(text, final)
    if following:
        direct = _unique(direct + _later_pages(session, following, final, log))
        if len(direct) >= 2 and not (depth == 0 and linked):
            return Found("listing", url, title=info.title or urlsplit(final).hostname or final,
                         thumbnail=info.thumbnail, channel=info.channel, entries=direct)
    if depth == 0 and linked and len(linked) + (1 if direct else 0) >= 2:
        return _with_sections(session, url, final, info, linked, direct, log)
    if depth == 0 and len(linked) == 1 and not direct:
        # A page that only points at one playlist stands for that playlist.
        found = inspect(session, linked[0].url, depth + 1)
        found.url = url
        found.title = found.title or info.title
        return found
    res = resolve._from_page(url, final, text)
    if res.kind == "listing":
        return Found("listing", url, title=res.title, thumbnail=res.thumbnail, channel=res.channel,
                     entries=list(res.entries))
    return Found("single", url, title=res.title, thumbnail=res.thumbnail, channel=res.channel)


class _NextLink(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.href = ""

    def handle_starttag(self, tag, attrs):
        if self.href or tag not in ("a", "link"):
            return
        values = dict(attrs)
        if "next" in (values.get("rel") or "").lower().split() and values.get("href"):
            self.href = values["href"].strip()


def next_page(html: str, base: str) -> str:
    """The address of the page a listing continues on (rel="next"), or ""."""
    parser = _NextLink()
    try:
        parser.feed(html)
        parser.close()
    except Exception:
        pass
    if not parser.href:
        return ""
    target = urljoin(base, parser.href)
    return target if urlsplit(target).scheme in ("http", "https") else ""


def _later_pages(session, url, first, log) -> list:
    """The media of the pages after the first, following rel="next" links."""
    entries, seen = [], {first}
    while url and url not in seen and len(seen) <= MAX_PAGES:
        seen.add(url)
        try:
            final, _, _, text = _read(session, url)
        except NetError as err:
            log(f"{url}: {err}")
            break
        entries += pages.parse_html(text, final).entries()
        url = next_page(text, final)
    return entries


def _unique(links):
    seen, out = set(), []
    for link in links:
        if link.url not in seen:
            seen.add(link.url)
            out.append(link)
    return out


def _with_sections(session, url, final, info, linked, direct, log) -> Found:
    title = info.title or urlsplit(final).hostname or final
    found = Found("listing", url, title=title, thumbnail=info.thumbnail, channel=info.channel)
    names = set()

    def name_for(text):
        name, n = text or "Playlist", 2
        while name in names:
            name = f"{text} ({n})"
            n += 1
        names.add(name)
        return name

    if direct:
        found.sections.append(Section(name_for(title), "", direct))
    for link in linked:
        try:
            entries = section_entries(session, link.url)
        except (NetError, resolve.NotMedia) as err:
            found.notes.append(note(link.url, "expand-failed", failure=str(err)))
            log(f"{link.url}: {err}")
            continue
        if entries:
            found.sections.append(Section(name_for(link.title), link.url, entries))
    if len(found.sections) < 2:
        # Fewer than two sections left: one flat list.
        found.entries = [e for s in found.sections for e in s.entries]
        found.sections = []
    return found


def section_entries(session: Session, source: str) -> list:
    found = inspect(session, source, depth=1)
    if found.kind == "single":
        return [pages.LinkEntry(source, found.title, thumbnail=found.thumbnail)]
    return found.entries or [e for s in found.sections for e in s.entries]


# ------------------------------------------------------------------ the batch

class Halt:
    """Lets another thread end a batch's looking early (the user's Cancel)."""

    def __init__(self):
        self.cond = threading.Condition()
        self.requested = False

    def request(self) -> None:
        with self.cond:
            self.requested = True
            self.cond.notify_all()


class _NoAnswer:
    """A look that did not end within its bound."""


class _Stopped(Exception):
    """A look ended from outside."""


def _failed(url: str, reason: str, said: Optional[dict] = None) -> dict:
    """A failed single; `said` is the reason as a text key and its values ({"key", "params"}), when it is
    one of the tables', so the application says it in its own language, now and after a change."""
    single = {"url": url, "title": "", "thumbnail": "", "playlist": "", "channel": "", "duration": 0.0,
              "section": "", "failure": reason}
    if said:
        single["failureKey"], single["failureParams"] = said["key"], said["params"]
    return single


def _single(url: str, result, no_answer: str, no_answer_said: Optional[dict] = None) -> Optional[dict]:
    """The single a look's result makes (None for a listing): one that could not be read is queued as a
    failed job with its reason, which the user can retry."""
    if isinstance(result, _NoAnswer):
        return _failed(url, no_answer, no_answer_said)
    if isinstance(result, Exception):
        return _failed(url, str(result))
    if result.kind != "single":
        return None
    return {"url": url, "title": result.title, "thumbnail": result.thumbnail, "playlist": "",
            "channel": result.channel, "duration": 0.0, "section": ""}


class _Look:
    """One address being looked at, which another thread can end: its sessions are aborted and its waits
    between tries cut short."""

    def __init__(self, url: str, make_session: Callable[[], Session]):
        self.url = url
        self.host = (urlsplit(url).hostname or "").lower()
        self.began: Optional[float] = None
        self.stopped = threading.Event()
        self._make = make_session
        self._sessions: list[Session] = []
        self._lock = threading.Lock()

    def session(self) -> Session:
        made = self._make()
        with self._lock:
            self._sessions.append(made)
        if self.stopped.is_set():
            made.abort()
        return made

    def stop(self) -> None:
        self.stopped.set()
        with self._lock:
            sessions = list(self._sessions)
        for made in sessions:
            made.abort()

    def check(self) -> None:
        if self.stopped.is_set():
            raise _Stopped()


class _Looks:
    """The looks of one batch, in order, WORKERS at a time, with more beside those that are slow to end
    (see LOOK_PATIENCE), each bounded as a whole: the batch waits for each look until it ended or its time
    ran out, never longer."""

    def __init__(self, order, make_session, log, retry_base, bound, halt, progress, taken=None):
        self.looks = [_Look(url, make_session) for url in order]
        # taken(i, result): what progress tells with the look that ended, or None to tell nothing.
        self.taken = taken or (lambda i, result: None)
        self.results: list = [None] * len(order)
        self.decided = [False] * len(order)
        self.log = log
        self.retry_base = retry_base
        self.bound = bound
        self.halt = halt or Halt()
        self.progress = progress
        self.looked = 0
        self.halted = False
        self.waiting = list(range(len(order)))  # looks not begun, in order
        self.running: set[int] = set()  # looks whose thread has not ended

    def run(self) -> list:
        """One result per address, in order: a Found, an exception, _NoAnswer, or None when not looked at
        (halted)."""
        cond = self.halt.cond
        self.progress(0, len(self.looks), None)
        with cond:
            while self.looked < len(self.looks) and not self.halt.requested:
                self._begin_more()
                cond.wait(self._time_to_next_change())
                self._end_overdue()
            self.halted = self.halt.requested and self.looked < len(self.looks)
            unfinished = [look for i, look in enumerate(self.looks) if not self.decided[i]]
            for i in range(len(self.looks)):
                self.decided[i] = True
        # Threads still in a look end soon: their connections are cut.
        for look in unfinished:
            look.stop()
        return self.results

    def _begin_more(self) -> None:
        """Begins the next looks while there is room: fewer than WORKERS looks that began less than
        LOOK_PATIENCE ago, fewer than MAX_LOOKS in all, and HOST_LOOKS on the look's host. A host without
        room leaves its looks waiting, not the others'."""
        now = time.monotonic()
        fresh = sum(1 for i in self.running if now - self.looks[i].began < LOOK_PATIENCE)
        hosts: dict[str, int] = {}
        for i in self.running:
            hosts[self.looks[i].host] = hosts.get(self.looks[i].host, 0) + 1
        for i in list(self.waiting):
            if fresh >= WORKERS or len(self.running) >= MAX_LOOKS:
                return
            host = self.looks[i].host
            if hosts.get(host, 0) >= HOST_LOOKS:
                continue
            self.waiting.remove(i)
            self.running.add(i)
            hosts[host] = hosts.get(host, 0) + 1
            fresh += 1
            self.looks[i].began = now
            logs.spawn(self._look, i, name="look")

    def _time_to_next_change(self) -> Optional[float]:
        """Seconds until a look reaches its bound or its patience runs out; None when none will."""
        now = time.monotonic()
        moments = [look.began + self.bound for i, look in enumerate(self.looks)
                   if not self.decided[i] and look.began is not None]
        if self.waiting:
            moments += [self.looks[i].began + LOOK_PATIENCE for i in self.running
                        if now - self.looks[i].began < LOOK_PATIENCE]
        if not moments:
            return None
        return max(0.0, min(moments) - now)

    def _end_overdue(self) -> None:
        now = time.monotonic()
        for i, look in enumerate(self.looks):
            if not self.decided[i] and look.began is not None and now - look.began >= self.bound:
                self.log(f"{look.url}: no answer within {self.bound:g} s.")
                look.stop()
                self._decide(i, _NoAnswer())

    def _decide(self, i: int, result) -> None:
        self.decided[i] = True
        self.results[i] = result
        self.looked += 1
        self.progress(self.looked, len(self.looks), self.taken(i, result))
        self.halt.cond.notify_all()

    def _look(self, i: int) -> None:
        try:
            self._look_at(i)
        finally:
            with self.halt.cond:
                self.running.discard(i)
                self.halt.cond.notify_all()

    def _look_at(self, i: int) -> None:
        look = self.looks[i]
        with self.halt.cond:
            if self.decided[i] or self.halt.requested:
                return
        url = look.url

        def said(err, seconds):
            self.log(f"{url}: {err} Trying again in {seconds:.3g} s.")

        try:
            result = retrying(lambda: inspect(look.session(), url, log=self.log),
                              Retries(self.retry_base, self.bound), wait=look.stopped.wait, said=said,
                              check=look.check)
        except _Stopped:
            return
        except (NetError, resolve.NotMedia) as err:
            self.log(f"{url}: {err}")
            result = err
        except Exception as err:  # a fault of ours must not hold the batch until its bound
            self.log(f"{url}: {err!r}")
            result = resolve.NotMedia(str(err))
        with self.halt.cond:
            if not self.decided[i]:
                self._decide(i, result)


class Resolver:
    """Resolves batches and pages listings; keeps recently read sections for their next pages."""

    def __init__(self, log=lambda message: None, retry_base: float = RETRY_BASE,
                 look_bound: Optional[float] = None):
        self.log = log
        self.retry_base = retry_base
        self._look_bound = look_bound
        self._cache: dict[tuple, tuple[float, list]] = {}
        self._lock = threading.Lock()

    @property
    def look_bound(self) -> float:
        return LOOK_BUDGET if self._look_bound is None else self._look_bound

    def _remember(self, key, entries):
        with self._lock:
            self._cache[key] = (time.monotonic(), entries)
            if len(self._cache) > CACHE_ENTRIES:
                oldest = min(self._cache, key=lambda k: self._cache[k][0])
                del self._cache[oldest]

    def _recall(self, key):
        with self._lock:
            hit = self._cache.get(key)
            if hit and time.monotonic() - hit[0] < CACHE_SECONDS:
                return hit[1]
            return None

    def resolve(self, lines: list[str], make_session: Callable[[], Session], cache_key: str = "",
                no_answer: str = "", progress: Callable[..., None] = lambda looked, total, taken=None: None,
                halt: Optional["Halt"] = None) -> dict:
        """cache_key tells apart what different cookies may show (the cookie file's name). A look not
        ended within the bound comes back as a failed single saying no_answer. progress(looked, total,
        taken) is told at the start and after each look; taken is (the line the address was first pasted
        on, its single) when that look made a single, else None, so each single can be queued as its look
        ends (the answer still holds them all). When halt is requested, the looks under way are
        abandoned and none begins any more: the answer's "notLooked" lists, as pasted, the addresses
        not looked at."""
        notes: list[dict] = []
        order: list[str] = []
        pasted: dict[str, str] = {}  # address -> the text it was first pasted as
        line_of: dict[str, int] = {}  # address -> the line it was first pasted on
        repeats: dict[str, int] = {}
        for at, line in enumerate(lines):
            text = line.strip()
            if not text:
                continue
            url = normalise(text)
            if url is None:
                notes.append(note(text, "not-a-url"))
            elif url in repeats:
                repeats[url] += 1
            else:
                repeats[url] = 0
                pasted[url] = text
                line_of[url] = at
                order.append(url)
        if len(order) > MAX_INPUTS:
            dropped = order[MAX_INPUTS:]
            order = order[:MAX_INPUTS]
            # Named as pasted, so the application finds where the addresses not taken begin.
            notes.append(note(pasted[dropped[0]], "queue-full", count=len(dropped)))
        for url in order:
            if repeats[url]:
                notes.append(note(url, "duplicate", count=repeats[url]))

        no_answer = no_answer or f"No answer within {self.look_bound:g}\u00a0s."
        no_answer_said = {"key": "batch_look_no_answer", "params": {"seconds": f"{self.look_bound:g}"}}

        def taken(i, result):
            single = _single(order[i], result, no_answer, no_answer_said)
            return None if single is None else (line_of[order[i]], single)

        looks = _Looks(order, make_session, self.log, self.retry_base, self.look_bound, halt, progress, taken)
        results = looks.run()

        singles, listings, not_looked = [], [], []
        for url, found in zip(order, results):
            if found is None:
                not_looked.append(pasted[url])
            elif isinstance(found, Found) and found.kind != "single":
                listings.append(dict(self._listing(found, cache_key), url=pasted[url]))
            else:
                singles.append(_single(url, found, no_answer, no_answer_said))
        answer = {"singles": singles, "listings": listings, "notes": notes, "pageSize": PAGE_SIZE}
        if looks.halted:
            answer["notLooked"] = not_looked
        return answer

    def _listing(self, found: Found, cache_key: str) -> dict:
        notes = list(found.notes)
        # Every entry goes out, however many: the picker lists them all, and none is dropped unseen.
        if not found.sections:
            entries = found.entries
            return {"title": found.title, "sections": [], "notes": notes,
                    "entries": [entry(e, "", found.title, found.channel) for e in entries]}
        sections, entries = [], []
        for s in found.sections:
            if s.source:
                self._remember((s.source, cache_key), s.entries)
                first = s.entries[:PAGE_SIZE]
            else:
                first = s.entries
            sections.append({"name": s.name, "source": s.source, "count": len(s.entries)})
            entries.extend(entry(e, s.name, s.name, found.channel) for e in first)
        return {"title": found.title, "sections": sections, "notes": notes, "entries": entries}

    def page(self, source: str, offset: int, count: int, section: str, make_session: Callable[[], Session],
             cache_key: str = "") -> dict:
        if count <= 0:
            return {"entries": [], "exhausted": True}
        key = (source, cache_key)
        entries = self._recall(key)
        if entries is None:
            entries = section_entries(make_session(), source)
            self._remember(key, entries)
        chunk = entries[offset:offset + count]
        return {"entries": [entry(e, section, section) for e in chunk],
                "exhausted": offset + count >= len(entries)}
