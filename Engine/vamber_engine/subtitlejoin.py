"""A stream's subtitle segments joined into one file: WebVTT or SRT segments joined, TTML converted, and
WebVTT cues retimed by their timestamp maps (counted from the picture's first timestamp, run by run)."""

from __future__ import annotations

import itertools
import math
import shutil
from pathlib import Path
from typing import Optional

from . import aes128, logs, media, timedtext
from .fetcher import Fetcher
from .streamplan import Plan, StreamError, Track
from .streammodel import Segment

logger = logs.get(__name__)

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
                        out.write(aes128.decrypt_cbc(fetcher._key_for(segment.key.uri, segment.site), segment.iv, data))
        info = media.probe(probed, timeout=15, children=fetcher.children)
    except (OSError, ValueError, StreamError, media.MissingTool, media.ToolFailed) as err:
        logger.warning(f"the stream's first timestamp is not known ({err}); subtitles follow their own")
        return None
    finally:
        joined.unlink(missing_ok=True)
    starts = []
    for stream in info.streams:
        try:
            starts.append(float(stream.get("start_time")))
        except (TypeError, ValueError):
            continue
    starts = [s for s in starts if math.isfinite(s)]
    return round(min(starts) * timedtext.MPEGTS_CLOCK) if starts else None
