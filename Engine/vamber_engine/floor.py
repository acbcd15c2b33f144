"""The floor under a transfer: one that brings fewer than FLOOR_RATE bytes a second, counted over the
last FLOOR_SECONDS, is cut as stalled, so a server that sends a byte now and then never holds a
download's slot for long. (A single read that waits too long is the network's own timeout.)"""

from __future__ import annotations

import threading
import time
from collections import deque
from typing import Callable, TypeVar

from .net import NetError, Session

T = TypeVar("T")

FLOOR_RATE = 1000  # bytes a second: 1 KB/s, 1000 bytes to a KB as every size is counted
FLOOR_SECONDS = 60.0


def floor_message(seconds: float) -> str:
    span = "a minute" if seconds == 60 else f"{seconds:g} seconds"
    return f"The server sent less than {FLOOR_RATE // 1000}\u00a0KB/s for {span}."


# The part of the floor's window after which a transfer below the floor's rate is said to crawl (10 s of
# the minute): it gives its slot to a waiting job long before it is cut.
GIVE_WAY_PART = 1 / 6


class Floor:
    """Watches the bytes a transfer has brought (count()) from a thread of its own, from the moment it
    is entered: once the last `seconds` brought fewer than FLOOR_RATE × seconds bytes, `tripped` is set
    and cut() is called (it ends the reads). crawling() is called while the last GIVE_WAY_PART of the
    window brought fewer than FLOOR_RATE a second (again at each look: it must not mind)."""

    def __init__(self, count: Callable[[], int], cut: Callable[[], None], seconds: float = FLOOR_SECONDS,
                 crawling: Callable[[], None] = lambda: None):
        self.count = count
        self.cut = cut
        self.seconds = seconds
        self.crawling = crawling
        self.tripped = False
        self._done = threading.Event()
        self._watch = threading.Thread(target=self._run, daemon=True, name="floor")

    def __enter__(self) -> "Floor":
        self._watch.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self._watch.join(1.0)

    def _run(self) -> None:
        step = min(1.0, self.seconds / 20)
        give_way = self.seconds * GIVE_WAY_PART
        samples = deque([(time.monotonic(), self.count())])  # (when, bytes by then), back to a window ago
        while not self._done.wait(step):
            now, got = time.monotonic(), self.count()
            samples.append((now, got))
            while len(samples) > 1 and samples[1][0] <= now - self.seconds:
                samples.popleft()
            since, had = samples[0]
            if since <= now - self.seconds and got - had < FLOOR_RATE * self.seconds:
                self.tripped = True
                self.cut()
                return
            lately = [(when, n) for when, n in samples if when <= now - give_way]
            if lately and got - lately[-1][1] < FLOOR_RATE * give_way:
                self.crawling()


def guarded(session: Session, work: Callable[[], T], seconds: float = FLOOR_SECONDS,
            crawling: Callable[[], None] = lambda: None) -> T:
    """work() (requests of session before a transfer's bytes: an address's first look, a stream's
    playlists) under the floor, counted over the bytes the session reads. A server that crawls is cut,
    and whatever work() then meets becomes a NetError of kind "slow" with the floor's message."""
    floor = Floor(lambda: session.received, session.cut, seconds, crawling)
    with floor:
        try:
            result = work()
        except Exception as err:
            if floor.tripped:
                raise NetError(floor_message(seconds), kind="slow") from err
            raise
    # A body cut short can read as one that ended.
    if floor.tripped:
        raise NetError(floor_message(seconds), kind="slow")
    return result
