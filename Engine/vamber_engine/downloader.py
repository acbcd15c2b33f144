"""Downloads: the jobs. Each "download.start" is a job that waits for one of a few transfer slots,
can be paused, resumed and cancelled, and is tried again while what it meets is transient (waiting
for its next try without its slot, which goes to the next waiting job meanwhile). A job
resolves its address, then runs its stages, each a module of its own: the transfer of a plain file
(transfer), or the fetch and join of an adaptive stream (stream), then the finish from the fetched
file to the saved one (finish); a listing runs them for each of its entries (listingjob).

A download's partial file lives in its output folder; what is needed to resume it (address, partial
path, validators) is its saved record (records), so a later "download.start" of the same job resumes
it, also after the engine was restarted.
"""

from __future__ import annotations

import os
import shutil
import threading
import time
from collections import deque
from pathlib import Path
from typing import Callable, Optional

from . import logs, media, pages
from .downloadjob import CANCELLED, FAILED, UNAVAILABLE, DownloadError, Job, Request, Stop, log_line
from .finish import Finish, file_stem
from .floor import FLOOR_SECONDS, guarded
from .librarydb import Library
from .listingjob import ListingJob
from .net import NetError, Session
from .records import Records, changed_before
from .resolve import NotMedia, Resolved, pick_source, resolve
from .retries import RETRY_BASE, RETRY_LIMIT, Retries, retrying
from .stream import Stream
from .transfer import Transfer

TYPE_EXTENSIONS = {"video/mp4": ".mp4", "video/webm": ".webm", "video/quicktime": ".mov",
                   "video/x-matroska": ".mkv", "audio/mpeg": ".mp3", "audio/mp4": ".m4a", "audio/aac": ".aac",
                   "audio/ogg": ".ogg", "audio/opus": ".opus", "audio/wav": ".wav", "audio/x-wav": ".wav",
                   "audio/flac": ".flac", "video/mp2t": ".ts", "video/ogg": ".ogv", "audio/webm": ".webm"}


# Transfers that crawl below the floor's rate and gave their slots up, at most, beside the slots.
CRAWL_ROOM = 9


def _raise(err: Exception):
    raise err


class DownloadManager:
    """One per engine. At most `slots` downloads transfer at once, each on a thread of its own; the
    others wait in order and hold no thread. A job waiting for another try gives its slot up meanwhile
    and then waits for one again, behind the jobs waiting by then. A job whose transfer crawls gives its
    slot to the next waiting job and crawls on beside the slots until the floor cuts it (`_give_way`)."""

    def __init__(self, state_dir: str | Path, library: Library, emit: Callable[[str, dict], object],
                 heights: dict, default_dir: Callable[[], str], log: Callable[[str], None] = lambda m: None,
                 slots: int = 3, language: Callable[[], str] = lambda: "",
                 finished: Callable[[dict], None] = lambda done: None,
                 transcript_language: Callable[[], Optional[str]] = lambda: None,
                 origin: Callable[[str], Optional[tuple[str, str]]] = lambda url: None,
                 retry_base: float = RETRY_BASE, stall_seconds: Optional[float] = None,
                 floor_seconds: float = FLOOR_SECONDS):
        self.emit = emit
        self.heights = heights
        self.default_dir = default_dir
        self.log = log
        self.slots = slots
        self.origin = origin  # (title, playlist) of an address picked from a listing
        self.retry_base = retry_base
        self.stall_seconds = stall_seconds  # None: the network's own
        self.floor_seconds = floor_seconds
        self.records = Records(state_dir, log)
        self.transfer = Transfer(emit, self.records, self._retrying, floor_seconds)
        self.stream = Stream(emit, self.records, self._retrying, language, transcript_language, floor_seconds)
        self.finish = Finish(emit, self.records, library, transcript_language, finished, log)
        self.listing = ListingJob(emit, self.records, self._look, self._download_one)
        self._jobs: dict[str, Job] = {}
        self._waiting: deque[Job] = deque()
        # Jobs that gave their slot up for a wait before another try: None while they wait, the event
        # that hands them a slot once they wait in _waiting for one.
        self._aside: dict[Job, Optional[threading.Event]] = {}
        self._crawling: set[Job] = set()  # jobs crawling on after they gave their slot up
        self._busy = 0  # transfer slots in use
        self._lock = threading.Lock()

    # control
    def pause(self, job_id: str) -> bool:
        waiting = self._take_waiting(job_id)
        if waiting is not None:
            waiting.respond(lambda: _raise(DownloadError(CANCELLED, "The download was paused.", "paused")))
            return True
        return self._stop(job_id, "pause")

    def cancel(self, job_id: str) -> bool:
        waiting = self._take_waiting(job_id)
        if waiting is not None:
            # A job resumed into the queue may still have a partial file from before its pause.
            waiting.respond(lambda: self._cancelled(job_id))
            return True
        if self._stop(job_id, "cancel"):
            return True
        # A paused job, or one restored from the saved queue, has no worker: drop what it kept.
        return self._discard_job(job_id)

    def _stop(self, job_id: str, reason: str) -> bool:
        """Stops a job under way wherever it is, also in its wait for a slot after a retry wait."""
        with self._lock:
            job = self._jobs.get(job_id)
        if job is None:
            return False
        job.stop(reason)
        self._unpark(job)
        return True

    def running(self) -> list[str]:
        with self._lock:
            return list(self._jobs)

    def stop_all(self, wait: float = 3.0) -> None:
        """At engine exit: pause every running download and give them a moment to stop, so each
        partial file and its resume record are left whole and resumable."""
        with self._lock:
            for job in [j for j in self._waiting if j not in self._aside]:
                self._waiting.remove(job)
                del self._jobs[job.req.jobId]
            jobs = list(self._jobs.values())
        for job in jobs:
            job.stop("pause")
            self._unpark(job)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            with self._lock:
                if self._busy == 0 and not self._jobs:
                    return
            time.sleep(0.02)

    def forget_others(self, job_ids: set[str], taken_at: float) -> int:
        """Removes the partial downloads whose job is neither in job_ids nor under way here and that last
        changed before taken_at (with their records); returns how many records went. Only what a record
        of ours names is touched."""
        with self._lock:
            active = set(self._jobs)
        gone = 0
        for path, state in self.records.all():
            owner = state["jobId"].split("#", 1)[0]
            if owner in job_ids or owner in active or not changed_before(path, state, taken_at):
                continue
            self.records.discard_record(path, state)
            gone += 1
        if gone:
            self.log(f"removed {gone} partial downloads whose job is gone")
        return gone

    def _discard_job(self, job_id: str) -> bool:
        """Drops the partial download of a job that is not running, and those of its listing's entries."""
        found = False
        state = self.records.load(job_id)
        if state:
            self.records.discard(job_id, state)
            found = True
        if self.records.load(f"{job_id}#listing") is not None:
            for path, entry in self.records.all():
                if entry["jobId"].startswith(job_id + "#"):
                    self.records.discard_record(path, entry)
            found = True
        return found

    # the download
    def submit(self, req: Request, respond: Callable[[Callable[[], dict]], None]) -> None:
        """Runs the download in a transfer slot, now or once one is free (the job is "queued" till
        then). respond(work) is called once, from the thread that ends the job, with a function that
        returns its result or raises its DownloadError. Raises DownloadError at once for a job id that
        is missing or already known."""
        if not req.jobId:
            raise DownloadError(FAILED, "A download needs a job id.", "jobId")
        job = Job(req, respond)
        job.give_way = lambda: self._give_way(job)
        with self._lock:
            if req.jobId in self._jobs:
                raise DownloadError(FAILED, "This download is already running.", "running")
            self._jobs[req.jobId] = job
            if self._busy < self.slots:
                self._busy += 1
            else:
                # Said under the lock, so "queued" always comes before the job's "job.started".
                self._waiting.append(job)
                self.emit("job.state", {"jobId": req.jobId, "state": "queued"})
                return
        logs.spawn(self._slot, job, name="transfer")

    def _slot(self, job: Optional[Job]):
        """One transfer slot: runs its job, then hands the slot on, until none waits. A job that ends
        in a wait without its slot (paused or cancelled there) has none to hand on."""
        while job is not None:
            current = job
            current.respond(lambda: self._execute(current))
            with self._lock:
                held = current not in self._aside and current not in self._crawling
                self._aside.pop(current, None)
                self._crawling.discard(current)
            job = self._hand_on() if held else None

    def _hand_on(self) -> Optional[Job]:
        """A slot given up goes to the longest-waiting job: a new one is returned for the caller to run,
        one back from a retry wait goes on on its own thread; None when none waits (the slot is free)."""
        with self._lock:
            if not self._waiting:
                self._busy -= 1
                return None
            job = self._waiting.popleft()
            gate = self._aside.pop(job, None)
            if gate is None:
                return job
            gate.set()
            return None

    def _wait_aside(self, job: Job, seconds: float) -> None:
        """A job's wait before its next try, without its slot: the next waiting job takes it meanwhile.
        Then the job takes a free slot, or waits for one behind the jobs waiting by then ("queued"). A
        pause or cancel ends either wait (and is raised)."""
        with self._lock:
            self._aside[job] = None
            held = job not in self._crawling
            self._crawling.discard(job)
        if held:
            new = self._hand_on()
            if new is not None:
                logs.spawn(self._slot, new, name="transfer")
        job.wait(seconds)
        self._take_slot(job)

    def _give_way(self, job: Job) -> None:
        """A job whose transfer crawls below the floor's rate gives its slot to the longest-waiting job and
        crawls on beside the slots (CRAWL_ROOM of them at most), so no job waits behind it until the floor
        cuts it; its next try takes a slot again."""
        with self._lock:
            if (not self._waiting or job in self._crawling or job in self._aside
                    or len(self._crawling) >= CRAWL_ROOM or self._jobs.get(job.req.jobId) is not job):
                return
            self._crawling.add(job)
        new = self._hand_on()
        if new is not None:
            logs.spawn(self._slot, new, name="transfer")

    def _regain(self, job: Job) -> None:
        """A job that gave its slot up while it crawled takes one again before its next try."""
        with self._lock:
            if job not in self._crawling:
                return
            self._crawling.discard(job)
            self._aside[job] = None
        self._take_slot(job)

    def _take_slot(self, job: Job) -> None:
        """A job without its slot takes a free one, or waits for one behind the jobs waiting by then
        ("queued"). A pause or cancel ends the wait (and is raised)."""
        gate = threading.Event()
        with self._lock:
            job.check()
            if self._busy < self.slots:  # then none waits
                self._busy += 1
                del self._aside[job]
                return
            self._aside[job] = gate
            self._waiting.append(job)
            self.emit("job.state", {"jobId": job.req.jobId, "state": "queued"})
        gate.wait()
        job.check()

    def _unpark(self, job: Job) -> None:
        """Ends the wait for a slot of a job back from a retry wait, which is being stopped."""
        with self._lock:
            gate = self._aside.get(job)
            if gate is None:
                return
            if job in self._waiting:
                self._waiting.remove(job)
            gate.set()

    def _take_waiting(self, job_id: str) -> Optional[Job]:
        """Removes a new job that waits for a slot from the queue; None when it is not waiting."""
        with self._lock:
            job = self._jobs.get(job_id)
            if job is None or job not in self._waiting or job in self._aside:
                return None
            self._waiting.remove(job)
            del self._jobs[job_id]
            return job

    def _execute(self, job: Job) -> dict:
        req = job.req
        try:
            try:
                return self._run_stoppable(job)
            except NetError as err:
                raise DownloadError(FAILED, str(err), err.kind) from err
            except NotMedia as err:
                raise DownloadError(FAILED, str(err), "not-media") from err
            except media.MissingTool as err:
                raise DownloadError(UNAVAILABLE, str(err), err.program) from err
            except media.ToolFailed as err:
                raise DownloadError(FAILED, str(err), "ffmpeg") from err
            except OSError as err:  # a full disk, a folder removed under the download
                where = f" ({err.filename})" if getattr(err, "filename", None) else ""
                raise DownloadError(FAILED, f"The file could not be written{where}: {err.strerror or err}.",
                                    "io") from err
        except Stop as stop:
            if str(stop) == "cancel":
                self._cancelled(req.jobId)
            raise DownloadError(CANCELLED, "The download was paused.", "paused")
        except DownloadError as err:
            if err.code != CANCELLED:
                self.emit("job.state", {"jobId": req.jobId, "state": "failed", "message": err.message})
                log_line(self.emit, req.jobId, "log_download_failed", "err", message=err.message)
            raise
        finally:
            with self._lock:
                if self._jobs.get(req.jobId) is job:
                    del self._jobs[req.jobId]

    def _run_stoppable(self, job: Job) -> dict:
        """The job's run; what a pause or cancel broke on the way (a request, a child process) ends as
        the pause or cancel (Stop), not as a failure."""
        try:
            job.check()
            return self._run(job)
        except Exception:
            job.check()
            raise

    def _cancelled(self, job_id: str):
        """Drops what a cancelled job kept and says so; raises the cancellation."""
        self.records.discard(job_id, self.records.load(job_id))
        self.emit("job.state", {"jobId": job_id, "state": "cancelled"})
        raise DownloadError(CANCELLED, "The download was cancelled.")

    def _retrying(self, job: Job, attempt: Callable[[], object]):
        """attempt() until it succeeds, tried again after a wait while what it meets is transient (each
        new try said in the job's log); raises the last failure. A pause or a cancel ends the tries."""
        retries = Retries(self.retry_base)

        def said(err, seconds):
            log_line(self.emit, job.req.jobId, "log_download_retry", "warn", message=str(err),
                     seconds=f"{seconds:.3g}", attempt=retries.in_a_row, attempts=RETRY_LIMIT,
                     next=retries.in_a_row + 1, tries=RETRY_LIMIT + 1)

        def in_a_slot():
            self._regain(job)
            return attempt()

        return retrying(in_a_slot, retries, lambda seconds: self._wait_aside(job, seconds), said, job.check)

    def _look(self, job: Job, session: Session, url: str) -> Resolved:
        """What url holds, tried again by the usual rule; a server that crawls meanwhile is cut at the
        floor, so it never holds the slot for long."""
        return self._retrying(job, lambda: guarded(session, lambda: resolve(session, url), self.floor_seconds,
                                                   job.give_way))

    def _run(self, job: Job) -> dict:
        req = job.req
        out_dir = Path(os.path.expanduser(req.outputDir or self.default_dir()))
        self.emit("job.started", {"jobId": req.jobId, "url": req.url, "outputDir": str(out_dir),
                                  "quality": req.quality, "container": req.container, "audioOnly": req.audioOnly})
        try:
            out_dir.mkdir(parents=True, exist_ok=True)
        except OSError as err:
            raise DownloadError(UNAVAILABLE, f"The folder {out_dir} cannot be used: {err.strerror or err}.",
                                "outputDir")
        if not os.access(out_dir, os.W_OK):
            raise DownloadError(UNAVAILABLE, f"The folder {out_dir} cannot be written to.", "outputDir")
        try:
            session = Session(req.cookiesFile) if self.stall_seconds is None else \
                Session(req.cookiesFile, timeout=self.stall_seconds)
        except NetError as err:
            raise DownloadError(UNAVAILABLE, str(err), "cookiesFile")
        job.use(session)
        res = self._look(job, session, req.url)  # what it meets becomes a DownloadError in _execute
        job.check()
        if res.is_listing:
            if not req.allowListing:
                raise DownloadError(FAILED, f"This address is a list of {len(res.entries)} media ({res.title}), not a single one.", "listing")
            return self.listing.run(job, session, res, out_dir)
        return self._download_one(job, session, res, out_dir, req.fileName, progress_span=None)

    def _download_one(self, job: Job, session: Session, res: Resolved, out_dir: Path, file_name: str,
                      progress_span, playlist: str = "", state_key: Optional[str] = None) -> dict:
        req = job.req
        key = state_key or req.jobId
        title = res.title or pages.title_from_url(res.final_url or req.url)
        origin = self.origin(req.url) if progress_span is None else None
        if origin is not None:
            # Picked from a listing: its playlist, and its title there unless a page gave one.
            if origin[0] and not res.webpage_url:
                title = origin[0]
            playlist = playlist or origin[1]
        if progress_span is None:
            self.emit("job.meta", {"jobId": req.jobId, "title": title, "thumbnail": res.thumbnail,
                                   "channel": res.channel, "duration": 0.0})
        source = pick_source(res.sources, req.quality, req.wants_audio_only, req.container, self.heights)
        stem = file_stem(file_name) if file_name.strip() else pages.safe_filename(title)
        src_ext = pages.extension(source.url) or TYPE_EXTENSIONS.get(res.content_type, "")

        if res.kind == "stream":
            fetched = self.stream.fetch(job, session, source.url, out_dir, stem, key, progress_span)
        else:
            fetched = self.transfer.fetch(job, session, source.url, out_dir, stem, src_ext, key, progress_span)
            job.check()
        result = self.finish.finish(job, session, res, fetched, out_dir, stem, title, playlist, key)
        if fetched.folder is not None:
            shutil.rmtree(fetched.folder, ignore_errors=True)
        return result
