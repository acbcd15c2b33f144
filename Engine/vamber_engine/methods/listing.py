"""Pasted addresses and listings: "queue.resolve" (with "queue.progress" events and "queue.cancelResolve")
and "listing.page"."""
import collections
import threading
from typing import Any

from ..context import Context
from ..errors import FAILED, UNAVAILABLE, EngineError
from .. import texts
from ..listing import Halt, Resolver, normalise
from ..netservices import origins, test_timing
from ..net import NetError, Session
from ..params import Params
from ..registry import NO_REPLY, method
from ..retries import RETRY_BASE
from ..resolve import NotMedia


def resolver(ctx: Context) -> Resolver:
    timing = test_timing(ctx)
    base = timing.get("retry_base", RETRY_BASE)
    return ctx.shared("listing.resolver", lambda: Resolver(ctx.log, base, timing.get("look_seconds")))


class _Batch:
    """One batch's request. Its looking runs once: on a thread of the pool, or, when it is cancelled before
    it got one, at once on the cancel's thread, where, halted, it looks at nothing and answers at once."""

    def __init__(self, run):
        self.halt = Halt()
        self._run = run  # looks (or not, once halted) and answers the request
        self._lock = threading.Lock()
        self._begun = False

    def begin(self) -> None:
        with self._lock:
            if self._begun:
                return
            self._begun = True
        self._run()

    def cancel(self) -> None:
        self.halt.request()
        self.begin()  # nothing when it runs already: the halt ends its looks, and it answers


class _Running:
    """The batches that the application named, from the moment their request arrives, so that it can
    cancel them, whether they are being looked at or still wait for a thread; and the few cancelled before
    their request arrived."""

    EARLY = 64

    def __init__(self):
        self.lock = threading.Lock()
        self.batches: dict[str, _Batch] = {}
        self.early: collections.OrderedDict[str, None] = collections.OrderedDict()

    def begin(self, resolve_id: str, batch: _Batch) -> bool:
        """False when the batch was cancelled before it arrived."""
        with self.lock:
            self.batches[resolve_id] = batch
            cancelled = resolve_id in self.early
            self.early.pop(resolve_id, None)
        return not cancelled

    def end(self, resolve_id: str, batch: _Batch) -> None:
        with self.lock:
            if self.batches.get(resolve_id) is batch:
                del self.batches[resolve_id]

    def cancel(self, resolve_id: str) -> None:
        with self.lock:
            batch = self.batches.get(resolve_id)
            if batch is None:
                self.early[resolve_id] = None
                while len(self.early) > self.EARLY:
                    self.early.popitem(last=False)
        if batch is not None:
            batch.cancel()


def running(ctx: Context) -> _Running:
    return ctx.shared("listing.running", _Running)


def _sessions(ctx, params):
    """A maker of sessions carrying the cookies of "cookiesFile" (cookies come only from that file)."""
    params.str("cookieSource", "")
    cookies_file = params.str("cookiesFile", "")
    try:
        Session(cookies_file)  # an unreadable cookie file fails the request, not each address
    except NetError as err:
        raise EngineError(UNAVAILABLE, str(err), "cookiesFile")
    stall = test_timing(ctx).get("stall_seconds")
    if stall is None:
        return cookies_file, lambda: Session(cookies_file)
    return cookies_file, lambda: Session(cookies_file, timeout=stall)


@method("queue.resolve")
def queue_resolve(ctx: Context, params: Params) -> Any:
    """Takes the batch in, then looks on a thread of the "web" pool; a named batch is known from now on, so
    that its cancel is answered at once even while it waits for a thread."""
    urls = params.str_list("urls")
    # Optional: a batch the application names gets "queue.progress" events and can be cancelled.
    resolve_id = params.str("resolveId", "")
    cookies_file, make = _sessions(ctx, params)
    found = resolver(ctx)
    no_answer = texts.text(ctx.settings.get("language"), "batch_look_no_answer", seconds=f"{found.look_bound:g}")
    progress = lambda looked, total, taken: None
    if resolve_id:
        def progress(looked, total, taken):
            told = {"resolveId": resolve_id, "looked": looked, "total": total}
            if taken is not None:
                # The single this look made, and the line it was pasted on: queued now, in its place.
                told["index"], told["entry"] = taken
            ctx.emit("queue.progress", told)

    def look() -> dict:
        try:
            answer = found.resolve(urls, make, cookies_file, no_answer=no_answer, progress=progress,
                                   halt=batch.halt)
        finally:
            if resolve_id:
                running(ctx).end(resolve_id, batch)
        origins(ctx).remember([e for listing in answer["listings"] for e in listing["entries"]])
        return answer

    batch = _Batch(lambda: ctx.answer(look))
    if resolve_id and not running(ctx).begin(resolve_id, batch):
        batch.cancel()
    else:
        ctx.submit("web", batch.begin)
    return NO_REPLY


@method("queue.cancelResolve")
def queue_cancel_resolve(ctx: Context, params: Params) -> Any:
    """Ends the looking of a named batch: it is answered at once, with the addresses not looked at, whether
    its looks have begun or its request still waits for a thread; one already answered is left as it is."""
    running(ctx).cancel(params.str("resolveId", allow_empty=False))
    return {}


@method("listing.page", pool="web")
def listing_page(ctx: Context, params: Params) -> Any:
    source = params.str("source", allow_empty=False)
    offset = params.int("offset", min=0)
    count = params.int("count", max=1000)
    section = params.str("section")
    cookies_file, make = _sessions(ctx, params)
    url = normalise(source)
    if url is None:
        raise EngineError(FAILED, f"{source} is not a web address.", "source")
    try:
        answer = resolver(ctx).page(url, offset, count, section, make, cookies_file)
    except NetError as err:
        raise EngineError(FAILED, str(err), err.kind)
    except NotMedia as err:
        raise EngineError(FAILED, str(err), "not-media")
    origins(ctx).remember(answer["entries"])
    return answer
