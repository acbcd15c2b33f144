"""The fetch of a stream's parts: every segment of a plan fetched by the engine's own HTTP layer several
at a time into a parts folder (kept across a pause, so a resume fetches only what is missing), and the
fetched files as ffmpeg reads them (`track_input`).

Encrypted HLS segments (AES-128) are stored as they came with their keys beside them (named by the
key's address, so a resumed download finds them); ffmpeg decrypts them while joining them from the
local playlist (only the file and crypto protocols allowed). Every segment is checked to be what its
playlist promises before it is kept (`segmentbody`), and a byte range is never widened by a server
that ignores Range: its whole file is taken once and the segments are cut from it."""

from __future__ import annotations

import hashlib
import math
import os
import threading
from concurrent.futures import FIRST_EXCEPTION, ThreadPoolExecutor, wait
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

from . import logs, media, segmentbody
from .net import NetError, Response, Session
from .retries import RETRY_LIMIT, transient
from .segmentbody import BadBody, Undecryptable
from .streamplan import Plan, StreamError, Track
from .streammodel import Segment

FETCHERS = 4  # segments fetched at once for one download
CHUNK = 64 * 1024
KEY_LIMIT = 1024
LOCAL_PROTOCOLS = "file,crypto"


class Stopped(Exception):
    """The job was paused or cancelled while fetching."""


class PartBusy(NetError):
    """A part of the stream (a segment, an initialization part, a key) met a passing fault: a busy or
    failing server, a dropped connection. The fetch ends with it, and the job tries it again by its rule
    (the parts that came are kept); its message names the part and the last answer. `received`: the
    bytes the ended fetch brought, set by whoever ran it."""

    def __init__(self, message: str, cause: NetError):
        super().__init__(message, kind=cause.kind, status=cause.status, retry_after=cause.retry_after)
        self.received = 0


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
        self._busy: dict[str, int] = {}  # subtitle track -> the passing faults its parts met
        self._wholes: dict[str, _Whole] = {}  # files whose server ignores Range: fetched once, then cut
        self._lock = threading.Lock()
        self._failed = threading.Event()
        self._open: set[Response] = set()
        self._done_bytes: dict[str, int] = {}
        self._done_count: dict[str, int] = {}
        self.landed = threading.Condition()  # notified each time a segment file is complete
        self.dropped: dict[str, str] = {}  # subtitle tracks left out: name -> why
        self.children: Optional[media.Children] = None  # where its probes run, so a stop ends them

    def path(self, track: Track, index: int) -> Path:
        ext = ".mp4" if track.is_init(index) else _segment_ext(track)
        return self.folder / f"{track.name}-{track.origin(index):06d}{ext}"

    def existing(self) -> tuple[int, int]:
        """(bytes, segments) already in the folder, counted into the estimate."""
        size = count = 0
        for track in self.plan.tracks:
            for index, _ in track.fetched:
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
                n = len(track.fetched)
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

    def again(self) -> None:
        """Makes the fetcher ready for another run after one that ended (what it fetched stays)."""
        self._failed.clear()

    def run(self) -> None:
        # In playing order across the tracks, so a join that reads them as they land never waits
        # for one track while another is far ahead.
        work = [(start, n, t, i, s) for n, t in enumerate(self.plan.tracks) for (i, s), start in _starts(t)
                if t.origin(i) == i and not self.path(t, i).exists()]
        work = [(t, i, s) for _, _, t, i, s in sorted(work, key=lambda w: w[:2] + (w[3],))]
        # The keys of segments kept from an earlier run: the join needs them too.
        for track in self.plan.tracks:
            for index, segment in track.items:
                if segment.key is not None and self.path(track, index).exists():
                    self._key_for(segment.key.uri, segment.site)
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
            # What ended the fetch, rather than the threads it stopped.
            failures = [f.exception() for f in futures if f.done() and not f.cancelled() and f.exception() is not None]
            raise next((err for err in failures if not isinstance(err, Stopped)), failure)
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
        key = self._key_for(segment.key.uri, segment.site) if segment.key is not None else None
        dest = self.path(track, index)
        tmp = dest.with_name(dest.name + ".tmp")
        for attempt in (1, 2):
            try:
                content_type = self._download(segment, tmp)
                # A part that came whole is kept even when the fetch is ending for another part's fault.
                if self.stopped():
                    raise Stopped()
                if key is not None and track.is_init(index):  # kept decrypted: it is read before any key
                    tmp.write_bytes(segmentbody.clear_init(tmp.read_bytes(), key, segment.iv))
                self._check(track, index, segment, tmp, content_type, None if track.is_init(index) else key)
                break
            except (NetError, BadBody) as err:
                if self.stopped() or self._failed.is_set():
                    raise Stopped()  # what came is kept for the resume (and stays counted)
                if isinstance(err, BadBody):
                    self.progress.add(-tmp.stat().st_size)
                else:
                    self.progress.add(-getattr(err, "received", 0))
                _unlink(tmp)
                # A body that is not what was promised is fetched again at once, as a dropped one is.
                again = isinstance(err, BadBody) or err.kind in ("dropped", "timeout")
                if attempt == 1 and again:
                    continue
                if isinstance(err, NetError) and transient(err):
                    raise self._passing(track, index, segment, err) from err
                raise self._failure(track, index, segment, err) from err
        if self.stopped():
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

    def _passing(self, track: Track, index: int, segment: Segment, err: NetError) -> Exception:
        """What a passing fault of a part ends the fetch with: PartBusy, tried again by the job's rule. A
        subtitle track whose parts met the rule's number of them is left out instead."""
        failure = self._failure(track, index, segment, err)
        if track.name.startswith("sub-"):
            with self._lock:
                self._busy[track.name] = self._busy.get(track.name, 0) + 1
                if self._busy[track.name] >= RETRY_LIMIT:
                    return failure
        return PartBusy(str(failure), err)

    def cut(self) -> None:
        """Ends the fetch from another thread (a transfer below the floor): the reads under way end, and
        run() raises Stopped. What came stays for a later try."""
        self._failed.set()
        with self._lock:
            for resp in list(self._open):
                resp.abort()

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
        whole = expected is not None and received >= expected
        if self.stopped() or (self._failed.is_set() and not whole):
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
            resp = self.session.open(segment.uri, "GET", headers, credentials_site=segment.site)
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
        resp = self.session.open(segment.uri, "GET", {"Range": f"bytes={first}-{last}"},
                                 credentials_site=segment.site)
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

    def _key_for(self, uri: str, site: tuple) -> bytes:
        """The key at uri, from the parts folder (named by its address, so a resumed download finds
        it) or fetched. Raises StreamError saying it is the decryption key when it cannot be had."""
        try:
            return self._key(uri, site)
        except NetError as err:
            message = f"The stream's decryption key could not be fetched: {err}"
            if transient(err):
                # The fetch ends: the threads waiting for this key do not ask for it again meanwhile.
                self._failed.set()
                raise PartBusy(message, err) from err
            raise StreamError(message, "key") from err

    def _key(self, uri: str, site: tuple) -> bytes:
        with self._key_fetch:
            known = self._keys.get(uri)
            if known is not None:
                return known
            if self._failed.is_set():
                raise Stopped()
            path = self.key_path(uri)
            data = path.read_bytes() if path.exists() else None
            if data is None or len(data) != 16:
                with self.session.open(uri, credentials_site=site) as resp:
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
    if kind == "hls" and (track.is_init(index) or track.segments.init is not None or segment.init is not None):
        # Each run has its own container: a map is MP4's initialization part or MPEG-TS's tables, and
        # a map holds until the next one, so MPEG-TS may follow an MP4 ad's map. What a run's files
        # are is judged when it is joined; here only what is no media at all is refused.
        return frozenset({"box", "ts"}) if track.is_init(index) else segmentbody.MEDIA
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
