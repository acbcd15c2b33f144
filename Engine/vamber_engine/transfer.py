"""The transfer of one file over HTTP into a partial file beside where it will be saved: each new try
continues from the bytes already held (a range request, checked against the file's validators), what
arrives is written at once so it survives a crash, and progress is sent as it comes. A transfer that
ends before its last byte is "lost" (tried again by the job); one that stops sending is a stall the
network's timeout ends, and one that crawls below the floor (see floor) is cut as lost."""

from __future__ import annotations

import hashlib
import os
import threading
import time
from collections import deque
from pathlib import Path
from typing import Callable, Optional
from urllib.parse import urlsplit

from .downloadjob import FAILED, DownloadError, Fetched, Job, finite, human_size, log_line, unique_path
from .floor import FLOOR_SECONDS, Floor, floor_message, guarded
from .net import NetError, Session
from .records import Records

PROGRESS_INTERVAL = 0.1  # seconds between two progress events of one job
CHUNK = 64 * 1024


class Lost(NetError):
    """A transfer that ended before its last byte, after `received` bytes in this try; kind "slow" when
    it was cut for crawling below the floor."""

    def __init__(self, message: str, received: int, kind: str = "network"):
        super().__init__(message, kind=kind)
        self.received = received


class Progress:
    """Speed over the last few seconds, time left, and the pace of progress events: at most one per
    PROGRESS_INTERVAL, the latest figures always sent, and one a second while the transfer stalls."""

    def __init__(self, emit: Callable, job_id: str, protocol: str, start_bytes: int, total: int):
        self.emit = emit
        self.job_id = job_id
        self.protocol = protocol
        self.downloaded = start_bytes
        self.start_bytes = start_bytes
        self.total = total
        self.began = time.monotonic()
        self.samples: deque = deque([(self.began, start_bytes)])
        self.fragment = 0  # segments done, of fragment_count (0: not a segmented transfer)
        self.fragment_count = 0
        self.last_emit = 0.0
        self.sent_bytes = -1
        self._lock = threading.Lock()
        self._done = threading.Event()
        self._ticker = threading.Thread(target=self._tick, daemon=True)

    def __enter__(self) -> "Progress":
        self.send()
        self._ticker.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self._ticker.join(1.0)

    def _tick(self):
        while not self._done.wait(PROGRESS_INTERVAL):
            now = time.monotonic()
            with self._lock:
                due = now - self.last_emit >= PROGRESS_INTERVAL and (
                    self.sent_bytes != self.downloaded or now - self.last_emit >= 1.0)
            if due:
                self.send(now)

    def add(self, n: int) -> None:
        now = time.monotonic()
        with self._lock:
            self.downloaded += n
            self.samples.append((now, self.downloaded))
            while len(self.samples) > 2 and now - self.samples[0][0] > 3.0:
                self.samples.popleft()
            due = now - self.last_emit >= PROGRESS_INTERVAL
        if due:
            self.send(now)

    def speed(self, now: float) -> float:
        t0, b0 = self.samples[0]
        if now - self.samples[-1][0] > 1.0:  # stalled: what came lately is nothing
            t0, b0 = self.samples[-1]
        dt = now - t0
        return (self.downloaded - b0) / dt if dt > 0.05 else 0.0

    def send(self, now: Optional[float] = None) -> None:
        now = time.monotonic() if now is None else now
        with self._lock:
            self.last_emit = now
            self.sent_bytes = self.downloaded
            speed = self.speed(now)
            downloaded = self.downloaded
            fragment, fragment_count = self.fragment, self.fragment_count
        elapsed = now - self.began
        average = (downloaded - self.start_bytes) / elapsed if elapsed > 0.05 else 0.0
        total = max(self.total, 0)
        if total and downloaded > total:  # a stream's estimate that the bytes have overtaken
            total = downloaded
        left = max(total - downloaded, 0) if total else 0
        eta = left / speed if speed > 0 and total else 0.0
        fraction = min(downloaded / total, 1.0) if total else 0.0
        self.emit("job.progress", {
            "jobId": self.job_id,
            "downloaded": int(downloaded), "total": int(total), "fraction": finite(fraction),
            "speed": finite(speed), "eta": finite(eta), "fragment": fragment, "fragmentCount": fragment_count,
            "speedEngine": {"speed": finite(speed), "average": finite(average), "downloaded": int(downloaded),
                            "total": int(total), "eta": finite(eta), "connections": 1, "protocol": self.protocol},
        })


def span_emit(emit: Callable[[str, dict], object], span):
    """Progress of one entry of a listing, scaled into the listing's whole."""
    if span is None:
        return emit
    index, count = span

    def scaled(name, params):
        params = dict(params)
        params["fraction"] = finite((index + params["fraction"]) / count)
        params["fragment"] = index + 1
        params["fragmentCount"] = count
        return emit(name, params)
    return scaled


def lost_message(url: str, done: int, total: int, err: Optional[Exception]) -> str:
    parts = urlsplit(url)
    where = parts.netloc or url
    of = (f" of {human_size(total)}") if total else ""
    why = "the connection was lost" if err is None or getattr(err, "kind", "") == "dropped" else str(err).rstrip(".")
    return (f"The download from {where} stopped after {human_size(done)}{of}: {why[0].lower() + why[1:]}. "
            "The part already downloaded is kept; try again to continue.")


class Transfer:
    """Fetches one file of a job, tried again by `retrying` while what it meets is transient."""

    def __init__(self, emit: Callable[[str, dict], object], records: Records,
                 retrying: Callable[[Job, Callable[[], object]], object], floor_seconds: float = FLOOR_SECONDS):
        self.emit = emit
        self.records = records
        self.retrying = retrying
        self.floor_seconds = floor_seconds

    def fetch(self, job: Job, session: Session, url: str, out_dir: Path, stem: str, src_ext: str, key: str,
              progress_span) -> Fetched:
        """The file at url in a partial file of out_dir; each new try continues from the bytes held."""
        return Fetched(self.retrying(job, lambda: self._fetch_once(job, session, url, out_dir, stem, src_ext, key,
                                                                   progress_span)), src_ext)

    def _open(self, job: Job, session: Session, url: str, headers: Optional[dict] = None,
              accept_status: tuple = ()):
        """The answer's head, under the floor (the body has a floor of its own)."""
        return guarded(session, lambda: session.open(url, "GET", headers, accept_status=accept_status),
                       self.floor_seconds, job.give_way)

    def _fetch_once(self, job: Job, session: Session, url: str, out_dir: Path, stem: str, src_ext: str,
                    key: str, progress_span) -> Path:
        req = job.req
        state = self.records.load(key)
        if state and state.get("mediaUrl") == url and state.get("partPath") and os.path.exists(state["partPath"]):
            part = Path(state["partPath"])
            have = part.stat().st_size
        else:
            if state:
                self.records.discard(key, state)
            part = unique_path(out_dir, f"{stem}.{hashlib.sha1(key.encode()).hexdigest()[:6]}{src_ext}",
                               ".part", exact=True)
            state = {"jobId": key, "url": req.url, "mediaUrl": url, "partPath": str(part), "etag": "",
                     "lastModified": "", "total": 0, "complete": False}
            self.records.save(key, state)
            have = 0
        total = int(state.get("total") or 0)
        if state.get("complete") and total and have == total:
            return part

        headers = {}
        if have > 0:
            headers["Range"] = f"bytes={have}-"
            validator = state.get("etag") if str(state.get("etag", "")).startswith('"') else state.get("lastModified")
            if validator:
                headers["If-Range"] = validator
        resp = self._open(job, session, url, headers, accept_status=(416,))
        job.attach(response=resp)
        try:
            job.check()
            mode = "ab"
            if resp.status == 416:
                resp.close()
                if total and have == total:
                    state["complete"] = True
                    self.records.save(key, state)
                    return part
                # What we hold does not fit the file any more: start again.
                have = 0
                resp = self._open(job, session, url)
                job.attach(response=resp)
                mode = "wb"
            elif resp.status == 206 and (resp.content_range() or (None,))[0] == have:
                if have > 0:
                    log_line(self.emit, req.jobId, "log_download_resumed", "info", done=human_size(have))
            elif resp.status == 206:
                # A range other than the one asked for: fetch the whole file instead.
                resp.close()
                have = 0
                resp = self._open(job, session, url)
                job.attach(response=resp)
                mode = "wb"
                if resp.status != 200:
                    raise DownloadError(FAILED, f"{url} did not send the whole file.", "network")
            elif have > 0:
                log_line(self.emit, req.jobId, "log_download_restarted", "info")
                have = 0
                mode = "wb"
            total = resp.total_size() or 0
            state.update({"etag": resp.headers.get("ETag") or "", "lastModified": resp.headers.get("Last-Modified") or "",
                          "total": total})
            self.records.save(key, state)
            expected = resp.length
            protocol = "https" if url.lower().startswith("https:") else "http"
            progress = Progress(span_emit(self.emit, progress_span), req.jobId, protocol, have, total)
            received = 0
            floor = Floor(lambda: progress.downloaded, resp.abort, self.floor_seconds, job.give_way)
            with progress, floor, open(part, mode, buffering=0) as f:  # what arrived survives a crash
                while True:
                    try:
                        chunk = resp.read(CHUNK)
                    except NetError as err:
                        job.check()
                        f.flush()
                        raise Lost(lost_message(url, have + received, total, err), received)
                    if not chunk:
                        break
                    f.write(chunk)
                    received += len(chunk)
                    progress.add(len(chunk))
                    if job.stop_reason is not None:
                        break
                f.flush()
            job.check()
            if floor.tripped:
                crawled = NetError(floor_message(self.floor_seconds))
                raise Lost(lost_message(url, have + received, total, crawled), received, "slow")
            if expected is not None and received < expected:
                raise Lost(lost_message(url, have + received, total, None), received)
            progress.total = total or progress.downloaded
            progress.send()
            state["complete"] = True
            state["total"] = have + received if not total else total
            self.records.save(key, state)
            return part
        finally:
            job.attach(None)
            resp.close()
