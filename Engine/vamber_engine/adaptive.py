"""Downloading an adaptive stream: the renditions a request asks for, fetched segment by segment by
the engine's own HTTP layer several at a time into a parts folder (kept across a pause, so a resume
fetches only what is missing), and joined by ffmpeg without re-encoding — while they are fetched
(`PipeJoin`: each track's segments written in order into a named pipe), or afterwards from a playlist
of the fetched files (`track_input`).

Encrypted HLS segments (AES-128) are stored as they came with their keys beside them (named by the
key's address, so a resumed download finds them); ffmpeg decrypts them while joining them from the
local playlist (only the file and crypto protocols allowed). Every segment is checked to be what its
playlist promises before it is kept (`segmentbody`), and a byte range is never widened by a server
that ignores Range: its whole file is taken once and the segments are cut from it.
"""

from __future__ import annotations

import fcntl
import hashlib
import itertools
import math
import os
import shutil
import tempfile
import threading
from concurrent.futures import FIRST_EXCEPTION, ThreadPoolExecutor, wait
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

from . import aes128, logs, manifests, media, segmentbody, timedtext
from .manifests import Manifest, Rendition, Segment, SegmentList
from .net import NetError, Response, Session
from .segmentbody import BadBody, Undecryptable

FETCHERS = 4  # segments fetched at once for one download
CHUNK = 64 * 1024
KEY_LIMIT = 1024
LOCAL_PROTOCOLS = "file,crypto"
THREAD_QUEUE = 4096  # packets ffmpeg queues per piped input
PIPE_BUFFER = 1 << 20  # bytes a pipe holds (Linux), so a feeder rarely waits on ffmpeg
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)

logger = logs.get(__name__)


class StreamError(Exception):
    """The stream cannot be downloaded; str() says why. `detail` names the case for the reply."""

    def __init__(self, message: str, detail: str):
        super().__init__(message)
        self.detail = detail


class Stopped(Exception):
    """The job was paused or cancelled while fetching."""


@dataclass
class Track:
    name: str  # "video", "audio" or "sub-<language>"
    rendition: Rendition
    segments: SegmentList
    later: list[Rendition] = field(default_factory=list)  # DASH: the rendition of each later period
    _made: tuple = field(default=(), repr=False, compare=False)  # (lists, length, items, later inits)

    @property
    def items(self) -> list[tuple[int, Segment]]:
        """(index, segment) of everything to fetch, in playing order: the initialization part is index 0,
        segment n of the list index n; the initialization part of a later run, when it has its own,
        comes before the run with an index past the segments. Gaps are not fetched."""
        return self._listing()[0]

    def _later_inits(self) -> dict:
        """The initialization parts other than the first: key -> (index, segment)."""
        return self._listing()[1]

    def _listing(self) -> tuple[list, dict]:
        # Asked for at every segment fetched: made once per segment list.
        segments = self.segments.segments
        if self._made[:2] == ((id(self.segments), id(segments)), len(segments)):
            return self._made[2:]
        found: dict = {}
        first = _init_key(self.segments.init) if self.segments.init is not None else None
        for s in segments:
            if s.init is not None and _init_key(s.init) != first and _init_key(s.init) not in found:
                found[_init_key(s.init)] = (len(segments) + 1 + len(found), s.init)
        out = [(0, self.segments.init)] if self.segments.init is not None else []
        pending = dict(found)
        for i, s in enumerate(segments):
            if s.gap:
                continue
            if s.init is not None and _init_key(s.init) in pending:
                out.append(pending.pop(_init_key(s.init)))  # listed once, before its first segment
            out.append((i + 1, s))
        self._made = ((id(self.segments), id(segments)), len(segments), out, found)
        return out, found

    def init_index(self, segment: Segment) -> Optional[int]:
        """The index of the initialization part a segment is read with (None: it has none)."""
        if segment.init is None:
            return 0 if self.segments.init is not None else None
        if self.segments.init is not None and _init_key(segment.init) == _init_key(self.segments.init):
            return 0
        return self._later_inits()[_init_key(segment.init)][0]

    def is_init(self, index: int) -> bool:
        return index == 0 or index > len(self.segments.segments)

    def parts(self) -> list[list[tuple[int, Segment]]]:
        """The segments to fetch (index, segment) in runs: one run between two discontinuities, or per
        DASH Period. Runs with nothing to fetch are left out."""
        runs: dict[int, list[tuple[int, Segment]]] = {}
        for index, segment in self.items:
            if not self.is_init(index):
                runs.setdefault(segment.part, []).append((index, segment))
        return [runs[k] for k in sorted(runs)]

    @property
    def expected(self) -> float:
        """Seconds the track's file should last: its list's length without its gaps."""
        return self.segments.duration - self.segments.gaps

    def estimate(self) -> int:
        """Bytes the track should take, from its bit rate (0 when unknown)."""
        return int(self.rendition.bandwidth / 8 * self.segments.duration) if self.rendition.bandwidth else 0


@dataclass
class Plan:
    manifest: Manifest
    video: Optional[Track]
    audio: Optional[Track]
    subtitles: list[Track]
    notes: list[tuple[str, str]] = field(default_factory=list)  # (language, why) of subtitles left out
    own_audio_language: str = ""  # the language of the variant's own sound, when that is the one chosen

    @property
    def tracks(self) -> list[Track]:
        return [t for t in (self.video, self.audio) if t is not None] + self.subtitles

    def key(self) -> list[str]:
        """What identifies the plan across a pause: the renditions chosen."""
        return [f"{t.name}={' '.join(r.uri for r in [t.rendition] + t.later)}" for t in self.tracks]

    def parts(self) -> int:
        """Runs of the video and audio, joined one by one when there are several."""
        return max((len(t.parts()) for t in (self.video, self.audio) if t is not None), default=1)


def plan(session: Session, manifest: Manifest, quality: str, audio_only: bool, language: str,
         with_subtitles: bool) -> Plan:
    """The renditions to fetch for a request. Raises StreamError for live and protected streams."""
    if manifest.drm:
        raise StreamError(manifests.DRM_MESSAGE, "drm")
    if manifest.live:
        raise StreamError(manifests.LIVE_MESSAGE, "live")
    video = audio = None
    if audio_only:
        audio = manifests.pick_audio(manifest, None, language)
        if audio is None or not audio.uri:  # the sound comes inside the variants: take the lightest one
            carrying = [r for r in manifest.videos if audio is not None and r.audio_group == audio.group]
            video = min(carrying or manifest.videos, key=lambda r: (r.bandwidth, r.height), default=None)
    else:
        video = manifests.pick_video(manifest, quality)
        audio = manifests.pick_audio(manifest, video, language)
    own_audio_language = ""
    if audio is not None and not audio.uri:
        own_audio_language, audio = audio.language or "", None  # the variant's own sound
    if manifest.later_periods and "video" not in _kinds(manifest, audio_only):
        video = None  # sound only, and there is sound in a later Period: no picture to carry it
    if manifest.later_periods:
        _check_playable(manifest, 0)
    tracks = {}
    for name, rendition in (("video", video), ("audio", audio)):
        if rendition is not None:
            tracks[name] = Track(name, rendition, _segments(session, manifest, rendition))
    if manifest.later_periods:
        _add_periods(manifest, tracks, quality, language, audio_only)
    if not tracks:
        raise StreamError("The stream offers nothing that can be downloaded.", "empty")
    subtitles, notes = [], []
    if with_subtitles:
        for r in manifests.pick_subtitles(manifest):
            try:
                subtitles.append(Track(f"sub-{_safe(r.language or 'und')}", r, _segments(session, manifest, r)))
            except (NetError, manifests.ManifestError, StreamError) as err:
                logger.warning(f"subtitles in {r.language or 'an unknown language'} left out: {err}")
                notes.append((r.language or "und", str(err)))
        if manifest.later_periods:
            _add_subtitle_periods(manifest, subtitles)
    return Plan(manifest, tracks.get("video"), tracks.get("audio"), subtitles, notes, own_audio_language)


def _add_periods(manifest: Manifest, tracks: dict[str, Track], quality: str, language: str,
                 audio_only: bool) -> None:
    """Every DASH Period after the first, each track's rendition in it chosen by the same rules,
    appended to the track as a run of its own (its part the Period's number). What is fetched is what
    the whole programme has, not only its first Period: a track the first lacks (an ad with sound only)
    starts at the first Period that has it, and a Period without one of the tracks has no run in it
    (the join fills it). Raises StreamError naming a Period that lists no segments, or that lasts but
    has neither picture nor sound."""
    for track in tracks.values():
        track.segments = SegmentList(list(track.segments.segments), track.segments.init, track.segments.ended)
        _mark_run(track.segments, 0)
    kinds = _kinds(manifest, audio_only)
    lightest = audio_only and "audio" not in kinds  # the sound only comes inside the picture's renditions
    for n, period in enumerate(manifest.later_periods, 1):
        _check_playable(manifest, n)
        video = None
        if "video" in kinds:
            video = min(period.videos, key=lambda r: (r.bandwidth, r.height), default=None) if lightest \
                else manifests.pick_video(period, quality)
        audio = manifests.pick_audio(period, video, language) if "audio" in kinds else None
        for name, rendition in (("video", video), ("audio", audio)):
            if rendition is None:
                continue
            later = manifests.segments_of(None, period, rendition)
            if not later.segments:
                raise StreamError(f"Period {n + 1} of {manifest.periods} of the stream lists no segments, so the "
                                  "whole programme cannot be downloaded.", "period")
            run = SegmentList(list(later.segments), later.init)
            _mark_run(run, n)
            track = tracks.get(name)
            if track is None:
                tracks[name] = Track(name, rendition, SegmentList(run.segments))
            else:
                track.segments.segments.extend(run.segments)
                track.later.append(rendition)


def _check_playable(manifest: Manifest, n: int) -> None:
    """Raises StreamError when DASH Period n lasts but holds neither picture nor sound (a Period with
    nothing in it and no length lasts nothing, and is passed over)."""
    period = manifest.later_periods[n - 1] if n else manifest
    if period.videos or period.audios:
        return
    at = manifest.starts[n] if n < len(manifest.starts) else 0.0
    end = manifest.starts[n + 1] if n + 1 < len(manifest.starts) else manifest.duration
    if end - at > 0:
        raise StreamError(f"Period {n + 1} of {manifest.periods} of the stream (from {at:.0f} s) has no video and "
                          "no audio, so the whole programme cannot be downloaded.", "period")


def _kinds(manifest: Manifest, audio_only: bool) -> set[str]:
    """The kinds of stream to fetch of a DASH programme, over all its Periods."""
    periods = [manifest] + manifest.later_periods
    kinds = {"audio"} if any(p.audios for p in periods) else set()
    if any(p.videos for p in periods) and (not audio_only or not kinds):
        kinds.add("video")
    return kinds


def _add_subtitle_periods(manifest: Manifest, subtitles: list[Track]) -> None:
    """Each later DASH Period's subtitles appended, language by language, as a run of its own: a
    language a Period lacks has no cues there, and one first met in a later Period starts there."""
    for track in subtitles:
        track.segments = SegmentList(list(track.segments.segments), track.segments.init, track.segments.ended)
        _mark_run(track.segments, 0)
    for n, period in enumerate(manifest.later_periods, 1):
        for r in manifests.pick_subtitles(period):
            later = manifests.segments_of(None, period, r)
            if not later.segments:
                continue
            name = f"sub-{_safe(r.language or 'und')}"
            track = next((t for t in subtitles if t.name == name), None)
            if track is None:
                track = Track(name, r, SegmentList([]))
                subtitles.append(track)
            else:
                track.later.append(r)
            run = SegmentList(list(later.segments), later.init)
            _mark_run(run, n)
            track.segments.segments.extend(run.segments)


def _mark_run(segments: SegmentList, part: int) -> None:
    """Copies of the list's segments marked as one run read with the list's initialization part."""
    segments.segments = [manifests.Segment(s.uri, s.duration, s.byterange, s.key, s.sequence, part,
                                           s.init or segments.init, s.gap) for s in segments.segments]


def _init_key(init: Segment) -> tuple:
    return init.uri, init.byterange


def _segments(session: Session, manifest: Manifest, rendition: Rendition) -> SegmentList:
    try:
        segments = manifests.segments_of(session, manifest, rendition)
    except manifests.ManifestError as err:
        raise StreamError(str(err), err.detail)
    if not segments.ended:
        raise StreamError(manifests.LIVE_MESSAGE, "live")
    if not segments.segments:
        raise StreamError("The stream lists no segments.", "empty")
    return segments


def _safe(text: str) -> str:
    return "".join(c if c.isalnum() or c in "-_" else "_" for c in text)[:32] or "und"


class Fetcher:
    """Fetches every segment of a plan into `folder`, FETCHERS at a time; what is there already (a
    resumed download) is not fetched again. Progress goes to `progress` (a transfer.Progress)."""

    def __init__(self, session: Session, plan_: Plan, folder: Path, progress, stopped: Callable[[], bool],
                 track: Callable[[Response], None], untrack: Callable[[Response], None]):
        self.session = session
        self.plan = plan_
        self.folder = folder
        self.progress = progress
        self.stopped = stopped
        self._track = track
        self._untrack = untrack
        self._keys: dict[str, bytes] = {}
        self._key_fetch = threading.Lock()  # one key fetched at a time: keys are small, and never twice
        self._keys_fit: set[str] = set()  # keys that have decrypted a segment
        self._wholes: dict[str, _Whole] = {}  # files whose server ignores Range: fetched once, then cut
        self._lock = threading.Lock()
        self._failed = threading.Event()
        self._open: set[Response] = set()
        self._done_bytes: dict[str, int] = {}
        self._done_count: dict[str, int] = {}
        self.landed = threading.Condition()  # notified each time a segment file is complete
        self.dropped: dict[str, str] = {}  # subtitle tracks left out: name -> why

    def path(self, track: Track, index: int) -> Path:
        ext = ".mp4" if track.is_init(index) else _segment_ext(track)
        return self.folder / f"{track.name}-{index:06d}{ext}"

    def existing(self) -> tuple[int, int]:
        """(bytes, segments) already in the folder, counted into the estimate."""
        size = count = 0
        for track in self.plan.tracks:
            for index, _ in track.items:
                p = self.path(track, index)
                if p.exists():
                    n = p.stat().st_size
                    size += n
                    count += 1
                    self._note_done(track, n)
                else:
                    partial = p.with_name(p.name + ".tmp")
                    if partial.exists():
                        size += partial.stat().st_size
        return size, count

    def total_estimate(self) -> int:
        """Bytes done plus, per track, what its remaining segments should take: at the average size
        of the segments it has so far, or from its bit rate before it has any."""
        total = 0
        with self._lock:
            for track in self.plan.tracks:
                n = len(track.items)
                done = self._done_count.get(track.name, 0)
                have = self._done_bytes.get(track.name, 0)
                if done:
                    total += have + int(have / done * (n - done))
                else:
                    total += track.estimate()
        return total

    def _note_done(self, track: Track, size: int):
        with self._lock:
            self._done_bytes[track.name] = self._done_bytes.get(track.name, 0) + size
            self._done_count[track.name] = self._done_count.get(track.name, 0) + 1

    def run(self) -> None:
        # In playing order across the tracks, so a join that reads them as they land never waits
        # for one track while another is far ahead.
        work = [(start, n, t, i, s) for n, t in enumerate(self.plan.tracks) for (i, s), start in _starts(t)
                if not self.path(t, i).exists()]
        work = [(t, i, s) for _, _, t, i, s in sorted(work, key=lambda w: w[:2] + (w[3],))]
        # The keys of segments kept from an earlier run: the join needs them too.
        for track in self.plan.tracks:
            for index, segment in track.items:
                if segment.key is not None and self.path(track, index).exists():
                    self._key_for(segment.key.uri)
        if not work:
            return
        with ThreadPoolExecutor(max_workers=min(FETCHERS, len(work)), thread_name_prefix="segment") as pool:
            futures = [pool.submit(logs.carry(self._fetch_one), t, i, s) for t, i, s in work]
            done, _ = wait(futures, return_when=FIRST_EXCEPTION)
            failure = next((f.exception() for f in done if f.exception() is not None), None)
            if failure is not None:
                self._failed.set()
                with self._lock:
                    for resp in list(self._open):
                        resp.abort()
                for f in futures:
                    f.cancel()
        if failure is not None:
            raise failure
        for whole in self._wholes.values():  # every segment is cut from it by now
            _unlink(whole.path)

    def _fetch_one(self, track: Track, index: int, segment: Segment) -> None:
        if not track.name.startswith("sub-"):
            return self._fetch_media(track, index, segment)
        if track.name in self.dropped:
            return None
        try:
            return self._fetch_media(track, index, segment)
        except StreamError as err:  # subtitles that cannot be fetched never cost the video
            with self._lock:
                self.dropped.setdefault(track.name, str(err))
            return None

    def _fetch_media(self, track: Track, index: int, segment: Segment) -> None:
        if self._failed.is_set() or self.stopped():
            raise Stopped()
        key = self._key_for(segment.key.uri) if segment.key is not None else None
        dest = self.path(track, index)
        tmp = dest.with_name(dest.name + ".tmp")
        for attempt in (1, 2):
            try:
                content_type = self._download(segment, tmp)
                if self.stopped() or self._failed.is_set():
                    raise Stopped()
                self._check(track, index, segment, tmp, content_type, key)
                break
            except (NetError, BadBody) as err:
                if self.stopped() or self._failed.is_set():
                    raise Stopped()  # what came is kept for the resume (and stays counted)
                if isinstance(err, BadBody):
                    self.progress.add(-tmp.stat().st_size)
                else:
                    self.progress.add(-getattr(err, "received", 0))
                _unlink(tmp)
                # A body that is not what was promised is fetched again, as a dropped one is.
                again = isinstance(err, BadBody) or err.kind in ("dropped", "timeout")
                if attempt == 2 or not again:
                    raise self._failure(track, index, segment, err) from err
        if self.stopped() or self._failed.is_set():
            raise Stopped()
        os.replace(tmp, dest)
        with self.landed:
            self.landed.notify_all()
        self._note_done(track, dest.stat().st_size)
        with self._lock:
            self.progress.fragment += 1
        self.progress.total = max(self.total_estimate(), self.progress.downloaded)

    def _check(self, track: Track, index: int, segment: Segment, tmp: Path, content_type: str,
               key: Optional[bytes]) -> None:
        iv = segment.iv if key is not None else None
        segmentbody.check(tmp, _promised(track, index, segment, self.plan.manifest.kind), content_type, key, iv)
        if key is not None:
            with self._lock:
                self._keys_fit.add(segment.key.uri)

    def _failure(self, track: Track, index: int, segment: Segment, err: Exception) -> StreamError:
        what = "initialization part" if track.is_init(index) else f"segment {index} of {len(track.segments.segments)}"
        where = f"the {what} of the {_track_words(track)}"
        if isinstance(err, Undecryptable):
            with self._lock:
                fits = segment.key is not None and segment.key.uri in self._keys_fit
            if not fits:  # no segment under this key ever decrypted: the key is wrong, not the segment
                return StreamError(f"The stream's decryption key did not decrypt it: {where} is not what "
                                   f"the stream promised once decrypted.", "key")
        if isinstance(err, BadBody):
            return StreamError(f"The {what} of the {_track_words(track)} is not what the stream promised: {err}.",
                               "segment")
        return StreamError(f"The {what} of the {_track_words(track)} could not be fetched: {err}", "segment")

    def _track_open(self, resp: Response) -> None:
        with self._lock:
            self._open.add(resp)
        self._track(resp)

    def _untrack_open(self, resp: Response) -> None:
        with self._lock:
            self._open.discard(resp)
        self._untrack(resp)
        resp.close()

    def _copy_whole(self, resp: Response, f) -> None:
        """The whole body into f; a stop, or a body shorter than announced, raises."""
        expected = resp.length
        received = self._copy(resp, f)
        if self.stopped() or self._failed.is_set():
            raise Stopped()
        if expected is not None and received < expected:
            err = NetError("The connection was lost during the transfer.", kind="dropped")
            err.received = received
            raise err

    def _copy(self, resp: Response, f, limit: Optional[int] = None) -> int:
        """The body (its first `limit` bytes at most) into f, counted as progress; the bytes copied."""
        received = 0
        try:
            while limit is None or received < limit:
                chunk = resp.read(CHUNK if limit is None else min(CHUNK, limit - received))
                if not chunk:
                    break
                f.write(chunk)
                received += len(chunk)
                self.progress.add(len(chunk))
        except NetError as err:
            err.received = received  # the caller takes back what this attempt counted
            raise
        return received

    def _download(self, segment: Segment, tmp: Path) -> str:
        """Fetches the segment's bytes into tmp (continuing what an earlier try kept); never more or
        other bytes than the segment's. Returns the answer's content type."""
        if segment.byterange is not None:
            return self._download_range(segment, tmp)
        headers = {}
        # What an earlier (paused) try kept is continued with a range request, as plain downloads are.
        kept = tmp.stat().st_size if tmp.exists() else 0
        if kept:
            headers["Range"] = f"bytes={kept}-"
        try:
            resp = self.session.open(segment.uri, "GET", headers)
        except NetError:
            if not kept:
                raise
            # Refused (a kept part already whole gets 416): fetched again from its start.
            _unlink(tmp)
            return self._download(segment, tmp)
        self._track_open(resp)
        try:
            if kept and resp.status == 206:
                cr = resp.content_range()
                if cr is None or cr[0] != kept or (cr[2] is not None and cr[1] != cr[2] - 1):
                    raise _other_range(resp, f"{kept}-")
            elif kept:
                kept = 0  # the whole file came instead of the rest: start over
            with open(tmp, "ab" if kept else "wb") as f:
                self._copy_whole(resp, f)
            return resp.content_type
        finally:
            self._untrack_open(resp)

    def _download_range(self, segment: Segment, tmp: Path) -> str:
        offset, length = segment.byterange
        whole = self._whole_ready(segment.uri)
        if whole is not None:
            return self._cut(whole, segment, tmp)
        kept = tmp.stat().st_size if tmp.exists() else 0
        if kept >= length:
            kept = 0
        first, last = offset + kept, offset + length - 1
        resp = self.session.open(segment.uri, "GET", {"Range": f"bytes={first}-{last}"})
        self._track_open(resp)
        try:
            if resp.status == 206:
                cr = resp.content_range()
                if cr is None or cr[:2] != (first, last):
                    raise _other_range(resp, f"{first}-{last}")
                with open(tmp, "ab" if kept else "wb") as f:
                    received = self._copy(resp, f, length - kept)
                if self.stopped() or self._failed.is_set():
                    raise Stopped()
                if received < length - kept:
                    err = NetError("The connection was lost during the transfer.", kind="dropped")
                    err.received = received
                    raise err
                return resp.content_type
            if resp.status != 200:
                raise NetError(f"The server answered {resp.status} {resp.reason} to a request for part of a file.",
                               kind="http", status=resp.status)
            # The server ignores Range: this answer is the whole file. It is kept once and every
            # segment in it is cut from it, rather than fetching the whole file for each segment.
            whole = self._take_whole(segment.uri, resp)
        finally:
            self._untrack_open(resp)
        return self._cut(whole, segment, tmp)

    def _whole_ready(self, uri: str) -> Optional["_Whole"]:
        """The whole file of uri when its server ignores Range (waiting while another fetcher takes it)."""
        with self._lock:
            whole = self._wholes.get(uri)
            if whole is None:
                path = self._whole_path(uri)
                if not path.exists():  # kept by an earlier run
                    return None
                whole = self._wholes[uri] = _Whole(path)
                whole.ready.set()
        while not whole.ready.wait(0.1):
            if self.stopped() or self._failed.is_set():
                raise Stopped()
        if whole.failed:
            raise NetError("The connection was lost during the transfer.", kind="dropped")
        return whole

    def _whole_path(self, uri: str) -> Path:
        return self.folder / f"whole-{hashlib.sha1(uri.encode()).hexdigest()[:16]}.bin"

    def _take_whole(self, uri: str, resp: Response) -> "_Whole":
        with self._lock:
            whole = self._wholes.get(uri)
            mine = whole is None
            if mine:
                whole = self._wholes[uri] = _Whole(self._whole_path(uri))
        if not mine:  # another fetcher is taking it: this answer is not needed
            resp.abort()
            return self._whole_ready(uri)
        partial = whole.path.with_name(whole.path.name + ".tmp")
        try:
            with open(partial, "wb") as f:
                self._copy_whole(resp, f)
            os.replace(partial, whole.path)
        except BaseException:
            _unlink(partial)
            with self._lock:
                self._wholes.pop(uri, None)
            whole.failed = True
            raise
        finally:
            whole.ready.set()
        return whole

    def _cut(self, whole: "_Whole", segment: Segment, tmp: Path) -> str:
        offset, length = segment.byterange
        with open(whole.path, "rb") as src:
            src.seek(offset)
            data = src.read(length)
        if len(data) < length:
            raise NetError(f"The file at {segment.uri} ends before the part the stream names "
                           f"(bytes {offset}-{offset + length - 1}).", kind="range")
        tmp.write_bytes(data)
        return ""

    def _key_for(self, uri: str) -> bytes:
        """The key at uri, from the parts folder (named by its address, so a resumed download finds
        it) or fetched. Raises StreamError saying it is the decryption key when it cannot be had."""
        try:
            return self._key(uri)
        except NetError as err:
            raise StreamError(f"The stream's decryption key could not be fetched: {err}", "key") from err

    def _key(self, uri: str) -> bytes:
        with self._key_fetch:
            known = self._keys.get(uri)
            if known is not None:
                return known
            path = self.key_path(uri)
            data = path.read_bytes() if path.exists() else None
            if data is None or len(data) != 16:
                with self.session.open(uri) as resp:
                    data = resp.read_whole(KEY_LIMIT, "The stream's decryption key")
                if len(data) != 16:
                    raise StreamError("The stream's decryption key could not be used: it is not an AES-128 key "
                                      f"(the server sent {len(data)} bytes, not 16).", "key")
                tmp = path.with_name(path.name + ".tmp")
                tmp.write_bytes(data)
                os.replace(tmp, path)
            self._keys[uri] = data
            return data

    def key_path(self, uri: str) -> Path:
        return self.folder / f"key-{hashlib.sha1(uri.encode()).hexdigest()[:16]}.bin"


@dataclass
class _Whole:
    path: Path
    ready: threading.Event = field(default_factory=threading.Event)
    failed: bool = False


def _other_range(resp: Response, asked: str) -> NetError:
    got = resp.headers.get("Content-Range") or "no range"
    return NetError(f"The server answered with other bytes than those asked (bytes {asked}; it sent {got}).",
                    kind="range")


_EXT_KINDS = {".ts": {"ts"}, ".m2ts": {"ts"}, ".mts": {"ts"}, ".aac": {"audio"}, ".adts": {"audio"},
              ".mp3": {"audio"}, ".ac3": {"audio"}, ".ec3": {"audio"}, ".eac3": {"audio"}, ".mp4": {"box"},
              ".m4s": {"box"}, ".m4a": {"box"}, ".m4v": {"box"}, ".cmfv": {"box"}, ".cmfa": {"box"},
              ".webm": {"webm"}, ".vtt": {"vtt"}, ".webvtt": {"vtt"}, ".ttml": {"xml"}, ".xml": {"xml"}}


def _promised(track: Track, index: int, segment: Segment, kind: str) -> frozenset:
    """What a segment's body can be, from what the playlist says of it: its track's kind, its
    container (an initialization part, a MIME type, codecs) or its file's extension."""
    r = track.rendition
    mime = r.mime.lower()
    if track.name.startswith("sub-"):
        if kind == "hls":
            return frozenset({"vtt"})
        if r.codecs.startswith(("stpp", "wvtt")) or mime.endswith("/mp4"):
            return frozenset({"box"})
        if "vtt" in mime:
            return frozenset({"vtt"})
        if "ttml" in mime or mime.endswith("xml"):
            return frozenset({"xml"})
        return frozenset({"vtt", "box", "xml"})
    if mime.endswith("/webm"):
        return frozenset({"webm"})
    if track.is_init(index) or track.segments.init is not None or segment.init is not None or mime.endswith("/mp4"):
        return frozenset({"box"})
    if mime.endswith("/mp2t"):
        return frozenset({"ts"})
    ext = os.path.splitext(segment.uri.split("?", 1)[0].split("#", 1)[0])[1].lower()
    return frozenset(_EXT_KINDS.get(ext, set()) & segmentbody.MEDIA or segmentbody.MEDIA)


def _unlink(path: Path) -> None:
    try:
        path.unlink()
    except FileNotFoundError:
        pass


def _starts(track: Track) -> list[tuple[tuple[int, Segment], float]]:
    """Each item of a track with the time it starts at (the initialization part first)."""
    starts, at = [], 0.0
    for segment in track.segments.segments:
        starts.append(at)
        at += segment.duration
    out: list[tuple[tuple[int, Segment], float]] = []
    items = track.items
    for n, (index, segment) in enumerate(items):
        if index == 0:
            out.append(((index, segment), -1.0))
        elif track.is_init(index):  # just before its run's first segment, which follows it
            out.append(((index, segment), starts[items[n + 1][0] - 1] - 1e-6))
        else:
            out.append(((index, segment), starts[index - 1]))
    return out


def _track_words(track: Track) -> str:
    if track.name.startswith("sub-"):
        return "subtitles"
    return track.name


def _segment_ext(track: Track) -> str:
    if track.name.startswith("sub-"):
        return ".vtt"
    if track.segments.init is not None:
        return ".m4s"
    ext = os.path.splitext(track.segments.segments[0].uri.split("?", 1)[0])[1].lower()
    return ext if ext in (".ts", ".aac", ".mp4", ".m4s", ".m4a", ".m4v", ".webm", ".mp3") else ".ts"


def local_playlist(fetcher: Fetcher, track: Track, run: Optional[int] = None) -> Path:
    """An HLS media playlist of the track's local files, keys included, for ffmpeg to read: all of
    them, or those of one run (see Track.parts)."""
    segs = track.segments
    items = [(i, s) for i, s in track.items if not track.is_init(i)] if run is None else track.parts()[run]
    target = max(1, math.ceil(max((s.duration for s in segs.segments), default=1.0)))
    lines = ["#EXTM3U", "#EXT-X-VERSION:7", f"#EXT-X-TARGETDURATION:{target}", "#EXT-X-MEDIA-SEQUENCE:0",
             "#EXT-X-PLAYLIST-TYPE:VOD"]
    init = track.init_index(items[0][1]) if items else None
    if init is not None:
        lines.append(f'#EXT-X-MAP:URI="{fetcher.path(track, init).name}"')
    current = None
    for index, segment in items:
        key = segment.key
        if key is None and current is not None:
            lines.append("#EXT-X-KEY:METHOD=NONE")
        elif key is not None:
            iv = key.iv if key.iv is not None else segment.sequence.to_bytes(16, "big")
            lines.append(f'#EXT-X-KEY:METHOD=AES-128,URI="{fetcher.key_path(key.uri).name}",IV=0x{iv.hex()}')
        current = key
        lines.append(f"#EXTINF:{max(segment.duration, 0.001):.6f},")
        lines.append(fetcher.path(track, index).name)
    lines.append("#EXT-X-ENDLIST")
    path = fetcher.folder / (f"{track.name}.m3u8" if run is None else f"{track.name}-run{run}.m3u8")
    path.write_text("\n".join(lines) + "\n", "utf-8")
    return path


def track_input(fetcher: Fetcher, track: Track, run: Optional[int] = None) -> list[str]:
    """ffmpeg input arguments for one fetched track, or one run of it."""
    items = track.items if run is None else track.parts()[run]
    if len(items) == 1 and items[0][1].key is None and track.init_index(items[0][1]) is None:
        return media.input_args(fetcher.path(track, items[0][0]))  # one whole file
    playlist = local_playlist(fetcher, track, run)
    return ["-protocol_whitelist", LOCAL_PROTOCOLS, "-allowed_extensions", "ALL", "-i", media.file_arg(playlist)]


def join_subtitles(fetcher: Fetcher, track: Track, starts: Optional[list[float]] = None) -> Path:
    """The subtitle segments as one file in the folder: WebVTT or SRT segments joined, TTML (plain
    or in MP4 fragments) converted to WebVTT. `starts`: where each run of the picture starts in the
    joined file, when it came in several. Raises timedtext.Unreadable when they are neither."""
    items = [(i, s) for i, s in track.items if i > 0]
    files = [fetcher.path(track, i) for i, _ in items]
    lang = track.name[4:]
    bodies = [f.read_bytes() for f in files]
    cues = timedtext.cues_of(bodies)
    out = fetcher.folder / f"joined.{lang}.vtt"
    runs = _runs_in_file(fetcher.plan, track, items, starts)
    # A DASH Period's subtitle times count from the Period's start.
    periods = runs if fetcher.plan.manifest.kind == "dash" else []
    if cues is not None:
        if periods:
            cues = sorted((a + at, b + at, text) for _, at, group in periods for a, b, text in _cues(group, bodies))
        if not cues:
            raise timedtext.Unreadable("no cues in the subtitles")
        out.write_text(timedtext.to_vtt(cues), "utf-8")
        return out
    if periods:
        bodies = list(bodies)
        for _, at, group in periods:
            for n in group:
                bodies[n] = timedtext.shift_vtt(bodies[n], at)
    elif any(timedtext.timestamp_map(body) for body in bodies):
        bodies = _retimed(fetcher, bodies, runs)
    if len(files) == 1 and not bodies[0].lstrip(b"\xef\xbb\xbf").startswith(b"WEBVTT"):
        out = out.with_suffix(".srt")
    # Lines end with LF in the file, whichever the segments used: ffmpeg misreads a file of CRs.
    out.write_bytes(timedtext.join_text(bodies))
    return out


def _runs_in_file(plan_: Plan, track: Track, items: list[tuple[int, Segment]],
                  starts: Optional[list[float]]) -> list[tuple[int, float, list[int]]]:
    """(the picture's run, where it starts in the joined file, the positions in items of the
    subtitle segments played in it) of each run the subtitles have; empty for a stream in one run."""
    if not starts or len(starts) < 2:
        return []
    runs = _picture_runs(plan_, track, items)
    return [(k, at, [n for n, run in enumerate(runs) if run == k]) for k, at in enumerate(starts) if k in runs]


def _cues(group: list[int], bodies: list[bytes]) -> list[timedtext.Cue]:
    """The TTML cues of some of the segments; none when they hold no document (a Period without words)."""
    try:
        return timedtext.cues_of([bodies[n] for n in group]) or []
    except timedtext.Unreadable:
        return []


def _retimed(fetcher: Fetcher, bodies: list[bytes], runs: list[tuple[int, float, list[int]]]) -> list[bytes]:
    """WebVTT segments moved by their timestamp maps. Of a stream in several runs, each run restarts
    its timestamps (an inserted ad), so its cues count from its own first timestamp, placed where
    the run starts in the joined file."""
    if not runs:
        return timedtext.retime_vtt(bodies, _first_timestamp(fetcher))
    out = list(bodies)
    for k, at, group in runs:
        moved = timedtext.retime_vtt([bodies[n] for n in group], _first_timestamp(fetcher, k), at)
        for n, body in zip(group, moved):
            out[n] = body
    return out


def _picture_runs(plan_: Plan, track: Track, items: list[tuple[int, Segment]]) -> list[Optional[int]]:
    """For each subtitle item, the run of the picture (else the sound) it plays in: the one it is listed
    in when the two are cut alike, as DASH Periods always are, else the one its middle falls in. None:
    an initialization part."""
    main = plan_.video or plan_.audio
    if main is None:
        return [None] * len(items)
    theirs = main.parts()
    run_of = {run[0][1].part: k for k, run in enumerate(theirs)}
    mine = {index: s.part for run in track.parts() for index, s in run}
    # A Period may lack subtitles, so the runs they have need not be all of the picture's.
    if plan_.manifest.kind == "dash" or set(mine.values()) == set(run_of):
        return [run_of.get(mine.get(index, -1)) for index, _ in items]
    main_at, my_at = _segment_starts(main), _segment_starts(track)
    begins = [main_at[run[0][0] - 1] for run in theirs]
    out: list[Optional[int]] = []
    for index, segment in items:
        if track.is_init(index):
            out.append(None)
            continue
        middle = my_at[index - 1] + segment.duration / 2
        out.append(max((k for k, at in enumerate(begins) if at <= middle), default=0))
    return out


def _segment_starts(track: Track) -> list[float]:
    """Where each segment of the track's list starts in its playlist's time."""
    return [0.0] + list(itertools.accumulate(s.duration for s in track.segments.segments))[:-1]


def _first_timestamp(fetcher: Fetcher, run: int = 0) -> Optional[int]:
    """The first media timestamp (90 kHz) of the picture's first segment of a run, else the sound's:
    the join starts the file (or the run) there, so subtitle times count from it. None when it cannot
    be read."""
    track = fetcher.plan.video or fetcher.plan.audio
    runs = track.parts() if track is not None else []
    if run >= len(runs):
        return None
    first = runs[run][0]
    init = track.init_index(first[1])
    items = ([(init, track.segments.init if init == 0 else first[1].init)] if init is not None else []) + [first]
    joined = fetcher.folder / "first-segment.probe"
    probed = fetcher.path(track, items[0][0]) if len(items) == 1 and items[0][1].key is None else joined
    try:
        if probed == joined:  # the initialization part before it, or the segment decrypted
            with open(joined, "wb") as out:
                for index, segment in items:
                    if segment.key is None:
                        with open(fetcher.path(track, index), "rb") as f:
                            shutil.copyfileobj(f, out)
                    else:
                        data = fetcher.path(track, index).read_bytes()
                        out.write(aes128.decrypt_cbc(fetcher._key_for(segment.key.uri), segment.iv, data))
        info = media.probe(probed, timeout=15)
    except (OSError, ValueError, StreamError, media.MissingTool, media.ToolFailed) as err:
        logger.warning(f"the stream's first timestamp is not known ({err}); subtitles follow their own")
        return None
    finally:
        _unlink(joined)
    starts = []
    for stream in info.streams:
        try:
            starts.append(float(stream.get("start_time")))
        except (TypeError, ValueError):
            continue
    starts = [s for s in starts if math.isfinite(s)]
    return round(min(starts) * timedtext.MPEGTS_CLOCK) if starts else None


def can_pipe(track: Track) -> bool:
    """Whether the track can be joined while it is fetched: segments that read as one stream when
    written one after another (MPEG-TS, or fMP4 after its initialization part), not encrypted."""
    items = track.items
    if any(s.key is not None for _, s in items):
        return False
    return track.segments.init is not None or len(track.segments.segments) > 1


class PipeJoin:
    """Joins tracks while they are being fetched: each track's segment files are written, in order and
    as soon as each is complete, into a named pipe that ffmpeg reads. `output_args` are ffmpeg's
    arguments after the inputs (maps, codecs, output)."""

    def __init__(self, fetcher: Fetcher, tracks: list[Track], output_args: list[str], duration: float):
        self.fetcher = fetcher
        self.tracks = tracks
        # The pipes live in a private temporary folder: the output folder may not hold pipes (FAT).
        self._pipe_dir = Path(tempfile.mkdtemp(prefix="vamber-join-"))
        self.pipes = [self._pipe_dir / f"{t.name}.pipe" for t in tracks]
        inputs: list[str] = []
        for pipe in self.pipes:
            # A deep queue per input: with the default one, two inputs read in turn wait on each other
            # and the join falls far behind the fetch (minutes for a long film).
            inputs += media.untrusted_input() + ["-thread_queue_size", str(THREAD_QUEUE), "-i", media.file_arg(pipe)]
        self.run = media.FfmpegRun(inputs + output_args, duration)
        self._stop = threading.Event()  # stop() was called: a pause, a cancel or a failed fetch
        self._released = threading.Event()
        self._error: list[BaseException] = []
        self._threads: list[threading.Thread] = []

    def start(self) -> None:
        """Raises OSError when the pipes cannot be made (the caller joins afterwards instead)."""
        try:
            for pipe in self.pipes:
                os.mkfifo(pipe, 0o600)
        except OSError:
            shutil.rmtree(self._pipe_dir, ignore_errors=True)
            raise
        self._threads.append(logs.spawn(self._join, name="join"))
        for track, pipe in zip(self.tracks, self.pipes):
            self._threads.append(logs.spawn(self._feed, track, pipe, name="join-feed"))

    def _join(self) -> None:
        try:
            self.run.run()
        except BaseException as err:  # kept for finish(); the feeders are let go
            self._error.append(err)
            self._release()

    def _feed(self, track: Track, pipe: Path) -> None:
        try:
            with open(pipe, "wb") as out:
                try:
                    fcntl.fcntl(out.fileno(), F_SETPIPE_SZ, PIPE_BUFFER)
                except OSError:
                    pass  # the system's own size then
                for index, _ in track.items:
                    path = self.fetcher.path(track, index)
                    with self.fetcher.landed:
                        self.fetcher.landed.wait_for(lambda: path.exists() or self._released.is_set())
                    if self._released.is_set():
                        return
                    with open(path, "rb") as f:
                        while chunk := f.read(1 << 20):
                            out.write(chunk)
        except (BrokenPipeError, OSError):
            # ffmpeg stopped reading: its own exit says why (finish()); this is no cancellation.
            return

    def stop(self) -> None:
        """Ends the join early (a pause, a failed fetch): ffmpeg is stopped, blocked feeders freed."""
        self._stop.set()
        self.run.stop()
        self._release()

    def _release(self) -> None:
        """Frees feeders waiting for a segment or for ffmpeg to open their pipe."""
        if self._released.is_set():
            return
        self._released.set()
        with self.fetcher.landed:
            self.fetcher.landed.notify_all()
        for pipe in self.pipes:  # a feeder still waiting for ffmpeg to open its pipe
            try:
                fd = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
                os.close(fd)
            except OSError:
                pass

    def finish(self) -> None:
        """Waits for the join to end; raises what ffmpeg met: media.Cancelled only after stop(),
        ToolFailed with ffmpeg's own words when it failed by itself."""
        for thread in self._threads:
            thread.join()
        shutil.rmtree(self._pipe_dir, ignore_errors=True)
        if self._stop.is_set():
            raise media.Cancelled()
        if self._error:
            raise self._error[0]
