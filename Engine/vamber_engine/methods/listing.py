"""Pasted addresses and listings: "queue.resolve" (with "queue.progress" events and "queue.cancelResolve")
and "listing.page"."""
import collections
import threading
from typing import Any

from ..context import Context
from ..errors import FAILED, UNAVAILABLE, EngineError
from .. import texts
from ..listing import Halt, Resolver, normalise
from ..netservices import test_timing
from ..origins import Origins
from ..net import NetError, Session
from ..params import Params
from ..registry import method
from ..retries import RETRY_BASE
from ..resolve import NotMedia


def resolver(ctx: Context) -> Resolver:
    timing = test_timing(ctx)
    base = timing.get("retry_base", RETRY_BASE)
    return ctx.shared("listing.resolver", lambda: Resolver(ctx.log, base, timing.get("look_seconds")))


class _Running:
    """The batches being looked at that the application named, so that it can cancel them; and the few
    cancelled before their request left the queue of its pool."""

    EARLY = 64

    def __init__(self):
        self.lock = threading.Lock()
        self.halts: dict[str, Halt] = {}
        self.early: collections.OrderedDict[str, None] = collections.OrderedDict()

    def begin(self, resolve_id: str, halt: Halt) -> None:
        with self.lock:
            self.halts[resolve_id] = halt
            cancelled = resolve_id in self.early
            self.early.pop(resolve_id, None)
        if cancelled:
            halt.request()

    def end(self, resolve_id: str, halt: Halt) -> None:
        with self.lock:
            if self.halts.get(resolve_id) is halt:
                del self.halts[resolve_id]

    def cancel(self, resolve_id: str) -> None:
        with self.lock:
            halt = self.halts.get(resolve_id)
            if halt is None:
                self.early[resolve_id] = None
                while len(self.early) > self.EARLY:
                    self.early.popitem(last=False)
        if halt is not None:
            halt.request()


def running(ctx: Context) -> _Running:
    return ctx.shared("listing.running", _Running)


def origins(ctx: Context) -> Origins:
    return ctx.shared("origins", lambda: Origins(str(ctx.support.path), ctx.log))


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


@method("queue.resolve", pool="web")
def queue_resolve(ctx: Context, params: Params) -> Any:
    urls = params.str_list("urls")
    # Optional: a batch the application names gets "queue.progress" events and can be cancelled.
    resolve_id = params.str("resolveId", "")
    cookies_file, make = _sessions(ctx, params)
    found = resolver(ctx)
    no_answer = texts.text(ctx.settings.get("language"), "batch_look_no_answer", seconds=f"{found.look_bound:g}")
    halt = Halt()
    progress = lambda looked, total, taken: None
    if resolve_id:
        running(ctx).begin(resolve_id, halt)

        def progress(looked, total, taken):
            told = {"resolveId": resolve_id, "looked": looked, "total": total}
            if taken is not None:
                # The single this look made, and the line it was pasted on: queued now, in its place.
                told["index"], told["entry"] = taken
            ctx.emit("queue.progress", told)
    try:
        answer = found.resolve(urls, make, cookies_file, no_answer=no_answer, progress=progress, halt=halt)
    finally:
        if resolve_id:
            running(ctx).end(resolve_id, halt)
    origins(ctx).remember([e for listing in answer["listings"] for e in listing["entries"]])
    return answer


@method("queue.cancelResolve")
def queue_cancel_resolve(ctx: Context, params: Params) -> Any:
    """Ends the looking of a named batch: it is answered at once, with the addresses not looked at. One
    whose request waits for a thread is ended as it begins; one already answered is left as it is."""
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
