"""What the join of a stream in runs can do while its segments are still being fetched: each run's look
as soon as its files are in, one probe per look, and, once one look holds most of the programme (so
that it is the programme whatever comes later), the rewrites of the runs unlike it. The join then finds
them made (a rewrite is named by what it is made from and how) and only its final pass is left after
the last segment. Whatever fails here is left to the join, which does it again and says why."""

from __future__ import annotations

import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Optional

from . import logs, media, partjoin, runlayout, runrewrite
from .fetcher import Fetcher
from .runlayout import Run, Slot
from .streamplan import StreamError, Track

PERIOD = 0.5  # seconds between two looks at what has landed

logger = logs.get(__name__)


class Early:
    """Raises StreamError when the tracks cannot be laid out (before anything is fetched)."""

    def __init__(self, fetcher: Fetcher, tracks: list[Track]):
        self.fetcher = fetcher
        self.slots, self.runs = runlayout.lay_out(fetcher, tracks)
        self.kinds = [partjoin.kinds_of(n, len(tracks)) for n in range(len(tracks))]
        self.first = [runrewrite.first_slots(runs) for runs in self.runs]
        self.batch = runrewrite.Batch()  # a pause or a failed fetch stops its ffmpeg runs
        self._ended = threading.Event()  # the fetch is over: what is under way ends, nothing more starts
        self._stopped = threading.Event()  # a pause or a failed fetch: nothing more at all
        self._made: set[str] = set()
        self._thread: Optional[threading.Thread] = None

    def start(self) -> None:
        self._thread = logs.spawn(self._run, name="join-early")

    def stop(self) -> None:
        """Ends it at once (a pause, a failed fetch)."""
        self._stopped.set()
        self._ended.set()
        self.batch.stop()

    def finish(self) -> None:
        """Waits for the step and the rewrites under way; nothing new is started after them."""
        self._ended.set()
        if self._thread is not None:
            self._thread.join()

    def _run(self) -> None:
        with ThreadPoolExecutor(max_workers=partjoin.WORKERS, thread_name_prefix="join-early") as pool:
            while not self._ended.wait(PERIOD):
                for n in range(len(self.runs)):
                    try:
                        self._step(n, pool)
                    except media.Cancelled:
                        return
                    except (StreamError, media.ToolFailed, media.MissingTool, OSError) as err:
                        logger.info(f"left to the join: {err}")

    def _step(self, n: int, pool: ThreadPoolExecutor) -> None:
        runs, slots, kinds = self.runs[n], self.slots[n], self.kinds[n]
        for run in runs:
            if run.items and not run.reader and all(p.exists() for p in runrewrite.files(self.fetcher, run)):
                partjoin.look(self.fetcher, run)
        found = partjoin.groups(runs)
        weights = {key: sum(slots[r.slot].length for r in group) for key, group in found.items()}
        main = max(weights, key=weights.get, default=None)
        if main is None or main[0] == "own" or weights[main] * 2 <= sum(slots[r.slot].length for r in runs if r.items):
            return  # no look holds most of the programme yet
        children = self.batch.children
        list(pool.map(lambda group: self._stopped.is_set() or partjoin.probe_group(group, slots, children),
                      found.values()))
        want = partjoin.want_of(found, slots, kinds)
        if any(found[main][0].stream(kind) is None for kind in kinds):
            return  # the programme lacks a kind asked for: the join decides what stands for it
        container = partjoin.container_of(runs, slots, kinds, want)
        if container is None:
            return
        probed = [r for group in found.values() for r in group if r.streams]
        work = partjoin.rewrites(self.fetcher, probed, slots, kinds, want, container, self.first[n])
        for name, (ops, args, group) in work.items():
            if name not in self._made and not self._stopped.is_set():
                self._made.add(name)
                pool.submit(logs.carry(self._rewrite), name, ops, args, group, slots, container)

    def _rewrite(self, name: str, ops: dict, args: list[str], group: list[Run], slots: list[Slot],
                 container: str) -> None:
        try:
            runrewrite.rewrite(self.fetcher, name, ops, args, group, slots, container, self.batch)
        except (StreamError, media.ToolFailed, media.MissingTool, media.Cancelled, OSError) as err:
            logger.info(f"left to the join: {err}")
        finally:
            for run in group:
                run.path = None  # the join sets the paths of every run of the same segments
