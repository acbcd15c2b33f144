"""Where each run of a stream in runs (segments between HLS discontinuities, DASH Periods) goes in the
joined file. Each HLS rendition's runs are placed by its own playlist's times, so that picture and
sound stay together wherever each playlist puts its breaks; DASH Periods by their number, a Period a
track has nothing in keeping its place."""

from __future__ import annotations

from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

from .fetcher import Fetcher
from .streamplan import StreamError, Track


@dataclass
class Slot:
    start: float  # where the run starts in the playlist
    length: float  # its own length there
    until: float = 0.0  # where the next run starts (its own end for the last)


@dataclass
class Run:
    track: Track
    slot: int
    k: int  # its place among the track's runs; -1: the track has nothing here (a Period without it)
    items: list = field(default_factory=list)  # (index, segment) of what was fetched
    container: str = ""  # "ts" or "mp4" when ffmpeg reads its files as one
    look: Optional[tuple] = None
    reader: list[str] = field(default_factory=list)  # ffmpeg's input arguments for the run as fetched
    listing: Optional[Path] = None  # its files in order, when ffmpeg reads them as one
    streams: list[dict] = field(default_factory=list)
    path: Optional[Path] = None  # the run rewritten; None: read as fetched

    def stream(self, kind: str) -> Optional[dict]:
        return next((s for s in self.streams if usable(s, kind)), None)


def lay_out(fetcher: Fetcher, tracks: list[Track]) -> tuple[list[list[Slot]], list[list[Run]]]:
    """Where each run goes in the file, track by track, and the track's run there. Each HLS rendition's
    runs are placed by its own playlist's times, wherever each puts its breaks; DASH Periods by their
    number, a Period a track has nothing in keeping its place (its length the others')."""
    parts = [t.parts() for t in tracks]
    if fetcher.plan.manifest.kind != "dash":
        _check_alike(tracks, parts)
        slots, runs = [], []
        for track, own in zip(tracks, parts):
            starts, lengths, at = {}, {}, 0.0
            for segment in track.segments.segments:
                starts.setdefault(segment.part, at)
                lengths[segment.part] = lengths.get(segment.part, 0.0) + segment.duration
                at += segment.duration
            slots.append(_until([Slot(starts[run[0][1].part], lengths[run[0][1].part]) for run in own]))
            runs.append([Run(track, i, i, run) for i, run in enumerate(own)])
        return slots, runs
    lengths = {}
    for track in tracks:
        own_lengths: dict[int, float] = {}
        for segment in track.segments.segments:
            own_lengths[segment.part] = own_lengths.get(segment.part, 0.0) + segment.duration
        for p, length in own_lengths.items():
            lengths[p] = max(lengths.get(p, 0.0), length)
    starts, at = {}, 0.0
    for p in sorted(lengths):
        starts[p], at = at, at + lengths[p]
    by_part = [{run[0][1].part: (k, run) for k, run in enumerate(p)} for p in parts]
    keys = sorted({p for own in by_part for p in own})
    shared = _until([Slot(starts[p], lengths[p]) for p in keys])
    runs = [[Run(t, i, *own.get(p, (-1, []))) for i, p in enumerate(keys)] for t, own in zip(tracks, by_part)]
    return [shared] * len(tracks), runs


def _until(slots: list[Slot]) -> list[Slot]:
    for n, slot in enumerate(slots):
        slot.until = slots[n + 1].start if n + 1 < len(slots) else slot.start + slot.length
    return slots


def _check_alike(tracks: list[Track], parts: list[list]) -> None:
    """Raises StreamError when the video's and the audio's playlists do not last alike (one segment's
    slack): then they do not tell the same programme's times, and no placing keeps them together."""
    if len(tracks) < 2:
        return
    lengths = [t.segments.duration for t in tracks]
    slack = max(s.duration for t in tracks for s in t.segments.segments) + 0.05
    if abs(lengths[0] - lengths[1]) <= slack:
        return
    counts = [len(p) for p in parts]
    if counts[0] != counts[1]:
        raise StreamError(f"The stream's video comes in {counts[0]} parts but its audio in {counts[1]}, and they "
                          f"last {lengths[0]:.1f} s and {lengths[1]:.1f} s, so they cannot be put together.", "parts")
    raise StreamError(f"The stream's video lasts {lengths[0]:.1f} s but its audio {lengths[1]:.1f} s, so they cannot "
                      "be put together.", "parts")


def usable(stream: dict, kind: str) -> bool:
    if stream.get("codec_type") != kind or (stream.get("disposition") or {}).get("attached_pic"):
        return False
    if kind == "video":
        return bool(stream.get("width")) and bool(stream.get("height"))
    return int(stream.get("sample_rate") or 0) > 0 and int(stream.get("channels") or 0) > 0


def name(slots: list[Slot], n: int) -> str:
    slot = slots[n]
    return (f"Part {n + 1} of {len(slots)} of the stream (from {slot.start:.0f} s to "
            f"{slot.start + slot.length:.0f} s)")
