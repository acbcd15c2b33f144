"""The analyses of the download field's address under way.

Each ends within its bound whatever its server does, answered with the reason. The application shows
only the answer of its latest analysis, so a newer one ends those before it at once: they are answered as
cancelled and let go of their servers, and no page that starts analyses over and over holds more than one
server's connection or more than a moment of a thread.
"""

from __future__ import annotations

import threading
from typing import Any, Callable, Optional

from .errors import CANCELLED, FAILED, EngineError
from .net import Session

SUPERSEDED = "A newer analysis took the place of this one."


def _raising(err: BaseException) -> Callable[[], Any]:
    def outcome():
        raise err
    return outcome


class Analysis:
    """One analysis, which another thread can end. It is answered once, by whoever comes first (its work,
    its bound, a newer analysis); ending it aborts every session it made."""

    def __init__(self, answer: Callable[[Callable[[], Any]], None]):
        self._answer = answer
        self._lock = threading.Lock()
        self._answered = False
        self._sessions: list[Session] = []
        self._timer: Optional[threading.Timer] = None
        self.stopped = threading.Event()

    def session(self, make: Callable[[], Session]) -> Session:
        """A session of this analysis: ending the analysis ends its requests (and those of its relays)."""
        made = make()
        with self._lock:
            self._sessions.append(made)
        if self.stopped.is_set():
            made.abort()
        return made

    def bound(self, seconds: float, error: EngineError) -> None:
        """Ends the analysis with error once seconds have passed."""
        self._timer = threading.Timer(seconds, self.end, args=(error,))
        self._timer.daemon = True
        self._timer.start()

    def finish(self, outcome: Callable[[], Any]) -> bool:
        """Answers with what outcome returns or raises, unless the analysis was answered already."""
        with self._lock:
            if self._answered:
                return False
            self._answered = True
        self._answer(outcome)
        return True

    def end(self, error: EngineError) -> None:
        """Answers with error (unless answered already) and lets go of the servers at once."""
        self.finish(_raising(error))
        self.stop()

    def stop(self) -> None:
        self.stopped.set()
        if self._timer is not None:
            self._timer.cancel()
        with self._lock:
            sessions = list(self._sessions)
        for made in sessions:
            made.abort()


class Analyses:
    """The latest analysis under way (the engine's one application analyses one address at a time)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._latest: Optional[Analysis] = None

    def start(self, answer: Callable[[Callable[[], Any]], None], submit: Callable[[Callable[[], None]], None],
              work: Callable[[Analysis], Any], seconds: float, no_answer: str) -> None:
        """Ends the analyses begun before, then runs work(analysis) through submit and answers with what it
        returns or raises, or with no_answer once seconds have passed since now."""
        analysis = Analysis(answer)
        with self._lock:
            earlier, self._latest = self._latest, analysis
        if earlier is not None:
            earlier.end(EngineError(CANCELLED, SUPERSEDED, "superseded"))
        analysis.bound(seconds, EngineError(FAILED, no_answer, "timeout"))

        def run():
            try:
                if analysis.stopped.is_set():
                    return  # ended while it waited for a thread: answered already
                try:
                    result = work(analysis)
                except Exception as err:  # the engine's answer tells an EngineError from a fault of ours
                    analysis.finish(_raising(err))
                else:
                    analysis.finish(lambda: result)
            finally:
                analysis.stop()
                with self._lock:
                    if self._latest is analysis:
                        self._latest = None

        submit(run)
