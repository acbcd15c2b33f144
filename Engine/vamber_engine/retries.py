"""What is transient is tried again: a dropped or stalled transfer, a server that is busy or failing for a
moment. The same rules hold for a download and for the first look at an added address.

A try that brings nothing is retried up to RETRY_LIMIT times in a row (six tries in all), waiting
RETRY_BASE seconds and twice as long each time (or what the server's Retry-After asks), never more than
RETRY_WAIT_CAP; RETRY_TOTAL retries in all bound a server that sends a little and drops again and again. A transfer cut for crawling below the floor (kind "slow")
counts as a try that brought nothing, whatever trickled in.
"""

from __future__ import annotations

import time
from typing import Callable, Optional, TypeVar

from .net import NetError

RETRY_LIMIT = 5  # retries in a row after tries that brought nothing: the first try and five more
RETRY_BASE = 1.0
RETRY_WAIT_CAP = 30.0
RETRY_TOTAL = 20
RETRY_STATUSES = {408, 429, 500, 502, 503, 504}

T = TypeVar("T")


def transient(err: NetError) -> bool:
    """A failure worth another try. An error that carries the bytes a transfer brought before it broke
    (`received`) is a lost transfer, whatever its kind."""
    return hasattr(err, "received") or err.kind in ("dropped", "timeout", "slow") or (
        err.kind == "http" and err.status in RETRY_STATUSES)


class Retries:
    """The waits between the tries of one attempt; None once it is time to give up. `budget` (seconds)
    bounds the whole: no wait that would end after it."""

    def __init__(self, base: float, budget: Optional[float] = None):
        self.base = base
        self.budget = budget
        self.in_a_row = 0
        self.total = 0
        self._began = time.monotonic()

    def next_wait(self, err: NetError) -> Optional[float]:
        progressed = getattr(err, "received", 0) > 0 and err.kind != "slow"
        self.in_a_row = 1 if progressed else self.in_a_row + 1
        self.total += 1
        if not transient(err) or self.in_a_row > RETRY_LIMIT or self.total > RETRY_TOTAL:
            return None
        wait = err.retry_after if err.retry_after is not None else self.base * 2 ** (self.in_a_row - 1)
        wait = min(wait, RETRY_WAIT_CAP)
        if self.budget is not None and time.monotonic() - self._began + wait > self.budget:
            return None
        return wait


def retrying(attempt: Callable[[], T], retries: Retries, wait: Callable[[float], None] = time.sleep,
             said: Callable[[NetError, float], None] = lambda err, seconds: None,
             check: Callable[[], None] = lambda: None) -> T:
    """attempt() until it succeeds, tried again after wait(seconds) while what it meets is transient (each
    new try told to said() first); raises the last failure. check() runs after each failure and may end
    the tries by raising."""
    while True:
        try:
            return attempt()
        except NetError as err:
            check()
            seconds = retries.next_wait(err)
            if seconds is None:
                raise
            said(err, seconds)
            wait(seconds)
