"""One download job as every stage of it sees it: the request, the errors it ends with, and the job's
handle on what it is doing now, so a pause or a cancel stops it wherever it is: every request of its
session (a look at the address, a manifest, a segment, a picture), every child process (a probe, a
join, a conversion). Also the few helpers the stages share: a line in the job's log, a size for people, a free
name for a new file."""

from __future__ import annotations

import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

from . import media
from .net import Response, Session

CANCELLED = 1001
UNAVAILABLE = 1002
FAILED = 1003

VIDEO_CONTAINERS = {"MP4": ".mp4", "MKV": ".mkv", "WEBM": ".webm", "MOV": ".mov"}
AUDIO_CONTAINERS = {"MP3": ".mp3", "M4A": ".m4a", "OPUS": ".opus", "WAV": ".wav", "FLAC": ".flac"}


@dataclass
class Fetched:
    """What a fetch stage (transfer, stream) hands the finish, whichever it was."""
    part: Path  # the fetched file
    ext: str  # the extension of what it holds (its source's)
    subtitles: Optional[list[Path]] = None  # subtitle files fetched with it; None: the finish fetches the source's
    probed: Optional[media.ProbeResult] = None  # the file as ffprobe read it, when the fetch read it
    folder: Optional[Path] = None  # a parts folder, removed once the file is saved


class DownloadError(Exception):
    def __init__(self, code: int, message: str, detail: Optional[str] = None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.detail = detail


@dataclass
class Request:
    url: str
    quality: str = "1080p"
    container: str = "MP4"
    audioOnly: bool = False
    videoCodec: str = "Auto"
    subtitleMode: str = "off"
    saveThumbnail: bool = False
    embedCover: bool = False
    outputDir: str = ""
    singleVideo: bool = True
    allowListing: bool = False
    jobId: str = ""
    cookieSource: str = "None"
    cookiesFile: str = ""
    forceGeneric: bool = False
    fileName: str = ""

    @property
    def wants_audio_only(self) -> bool:
        """The sound alone: asked for as audio only, as quality "audio" or by an audio container."""
        return self.audioOnly or self.quality == "audio" or self.container in AUDIO_CONTAINERS


def human_size(n: float) -> str:
    """An amount of bytes as the application writes a transfer's: 1000 bytes to a KB, kilobytes below a
    megabyte, then megabytes however large; a no-break space keeps the unit on the number's line."""
    kb = round(n / 1000)
    if abs(kb) < 1000:
        return f"{kb}\u00a0KB"
    mb = n / 1e6
    return f"{mb:,.0f}\u00a0MB" if abs(mb) >= 99.95 else f"{mb:,.1f}\u00a0MB"


def finite(x: float) -> float:
    try:
        x = float(x)
    except (TypeError, ValueError):
        return 0.0
    return x if x == x and x not in (float("inf"), float("-inf")) else 0.0


def log_line(emit: Callable[[str, dict], object], job_id: str, key: str, level: str = "info", **params):
    """A line of the job's log: the text under key in the user's language, with params."""
    emit("job.log", {"jobId": job_id, "key": key, "level": level,
                     "params": {k: str(v) for k, v in params.items()}})


def unique_path(folder: Path, stem: str, ext: str, exact: bool = False) -> Path:
    """folder/stem+ext, or folder/"stem (2)"+ext and so on when taken."""
    candidate = folder / (stem + ext)
    n = 2
    while candidate.exists() or candidate.is_symlink():
        candidate = folder / (("%s.%d" if exact else "%s (%d)") % (stem, n) + ext)
        n += 1
    return candidate


class Stop(Exception):
    """A pause or a cancel (its reason) reached where the job was."""


class Job:
    """A download under way: its request, how it is answered, and what it is reading or running now."""

    def __init__(self, req: Request, respond: Callable[[Callable[[], dict]], None]):
        self.req = req
        self.respond = respond
        self.stop_reason: Optional[str] = None  # "pause" or "cancel"
        self._lock = threading.Lock()
        self._response: Optional[Response] = None
        self._ffmpeg: Optional[media.FfmpegRun] = None
        self._more: set[Response] = set()  # answers being read side by side (segments)
        self._session: Optional[Session] = None
        self.children = media.Children()  # its short tool runs (probes, frames)
        self._stopped = threading.Event()
        # Told, again and again, while what the job reads crawls below the floor's rate: it may give its
        # transfer slot to a waiting job.
        self.give_way: Callable[[], None] = lambda: None

    def stop(self, reason: str) -> None:
        with self._lock:
            if self.stop_reason != "cancel":  # a cancel outranks a pause
                self.stop_reason = reason
            self._stopped.set()
            if self._response is not None:
                self._response.abort()
            if self._ffmpeg is not None:
                self._ffmpeg.stop()
            for resp in self._more:
                resp.abort()
            if self._session is not None:
                self._session.abort()
            self.children.stop()

    def use(self, session: Session) -> None:
        """The session every stage makes its requests with: a pause or cancel ends them all."""
        with self._lock:
            self._session = session
            stopped = self.stop_reason is not None
        if stopped:
            session.abort()

    def track(self, response: Response) -> None:
        """Another answer being read: a pause or cancel aborts it too."""
        with self._lock:
            self._more.add(response)
            stopped = self.stop_reason is not None
        if stopped:
            response.abort()

    def untrack(self, response: Response) -> None:
        with self._lock:
            self._more.discard(response)

    def attach(self, response: Optional[Response] = None, ffmpeg: Optional[media.FfmpegRun] = None) -> None:
        with self._lock:
            self._response = response
            self._ffmpeg = ffmpeg
            stopped = self.stop_reason is not None
        if stopped:
            if response is not None:
                response.abort()
            if ffmpeg is not None:
                ffmpeg.stop()

    def check(self) -> None:
        if self.stop_reason is not None:
            raise Stop(self.stop_reason)

    def wait(self, seconds: float) -> None:
        """Waits before another try; a pause or cancel ends the wait at once (and is raised)."""
        self._stopped.wait(seconds)
        self.check()

