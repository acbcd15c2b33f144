"""The plan of a stream's download: the renditions chosen for a request (of every DASH Period), as
tracks whose segments are listed in playing order and in runs (between HLS discontinuities, or one per
Period)."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Optional

from . import logs, manifests, streammodel
from .net import NetError, Session
from .streammodel import Manifest, Rendition, Segment, SegmentList

logger = logs.get(__name__)

class StreamError(Exception):
    """The stream cannot be downloaded; str() says why. `detail` names the case for the reply."""

    def __init__(self, message: str, detail: str):
        super().__init__(message)
        self.detail = detail



@dataclass
class Track:
    name: str  # "video", "audio" or "sub-<language>"
    rendition: Rendition
    segments: SegmentList
    later: list[Rendition] = field(default_factory=list)  # DASH: the rendition of each later period
    _made: tuple = field(default=(), repr=False, compare=False)  # (lists, length, items, later inits, firsts)

    @property
    def items(self) -> list[tuple[int, Segment]]:
        """(index, segment) of everything to fetch, in playing order: the initialization part is index 0,
        segment n of the list index n; the initialization part of a later run, when it has its own,
        comes before the run with an index past the segments. Gaps are not fetched."""
        return self._listing()[0]

    @property
    def fetched(self) -> list[tuple[int, Segment]]:
        """The items fetched: a segment the list names again (an ad in many breaks) is fetched once, and
        read from there wherever it comes (see origin)."""
        return [(index, s) for index, s in self.items if self.origin(index) == index]

    def origin(self, index: int) -> int:
        """The item whose file holds item index: the first of the same segment (address, byte range, key)."""
        return self._listing()[2].get(index, index)

    def _later_inits(self) -> dict:
        """The initialization parts other than the first: key -> (index, segment)."""
        return self._listing()[1]

    def _listing(self) -> tuple[list, dict, dict]:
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
        firsts: dict = {}
        for index, s in out:
            if index and not self.is_init(index):
                source = (s.uri, s.byterange, s.key.uri if s.key else None, s.iv if s.key else None)
                firsts.setdefault(source, index)
        origins = {index: firsts.get((s.uri, s.byterange, s.key.uri if s.key else None, s.iv if s.key else None),
                                     index) for index, s in out if index and not self.is_init(index)}
        self._made = ((id(self.segments), id(segments)), len(segments), out, found, origins)
        return out, found, origins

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
        raise StreamError(streammodel.DRM_MESSAGE, "drm")
    if manifest.live:
        raise StreamError(streammodel.LIVE_MESSAGE, "live")
    video = audio = None
    if audio_only:
        audio = streammodel.pick_audio(manifest, None, language)
        if audio is None or not audio.uri:  # the sound comes inside the variants: take the lightest one
            carrying = [r for r in manifest.videos if audio is not None and r.audio_group == audio.group]
            video = min(carrying or manifest.videos, key=lambda r: (r.bandwidth, r.height), default=None)
    else:
        video = streammodel.pick_video(manifest, quality)
        audio = streammodel.pick_audio(manifest, video, language)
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
        for r in streammodel.pick_subtitles(manifest):
            try:
                subtitles.append(Track(f"sub-{_safe(r.language or 'und')}", r, _segments(session, manifest, r)))
            except (NetError, streammodel.ManifestError, StreamError) as err:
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
                else streammodel.pick_video(period, quality)
        audio = streammodel.pick_audio(period, video, language) if "audio" in kinds else None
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
        for r in streammodel.pick_subtitles(period):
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
    segments.segments = [streammodel.Segment(s.uri, s.duration, s.byterange, s.key, s.sequence, part,
                                           s.init or segments.init, s.gap, s.site) for s in segments.segments]


def _init_key(init: Segment) -> tuple:
    return init.uri, init.byterange


def _segments(session: Session, manifest: Manifest, rendition: Rendition) -> SegmentList:
    try:
        segments = manifests.segments_of(session, manifest, rendition)
    except streammodel.ManifestError as err:
        raise StreamError(str(err), err.detail)
    if not segments.ended:
        raise StreamError(streammodel.LIVE_MESSAGE, "live")
    if not segments.segments:
        raise StreamError("The stream lists no segments.", "empty")
    return segments


def _safe(text: str) -> str:
    return "".join(c if c.isalnum() or c in "-_" else "_" for c in text)[:32] or "und"
