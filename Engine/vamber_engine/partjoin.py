"""Joining a stream that comes in runs (segments between HLS discontinuities, DASH Periods), such as a
programme with ad breaks: each run's video and audio are joined on their own, since a run may carry
other stream IDs or codecs than the next, and the runs are then put together in order by ffmpeg's
concat reader, which re-times each to follow the one before. A run whose streams cannot be copied
beside the others' (another codec, sample rate or channel count) is re-encoded to match the longest
run (the programme's); one that lacks a kind of stream the others have fails the download, named.
Everything is copied otherwise, and the runs are kept in MPEG-TS where the codecs allow, so that a
picture size changing from one run to the next travels with the video itself."""

from __future__ import annotations

import json
import math
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

from . import adaptive, logs, media
from .adaptive import Fetcher, StreamError, Track

VIDEO_ENCODERS = {"h264": ["libx264", "-preset", "veryfast", "-crf", "20"],
                  "hevc": ["libx265", "-preset", "veryfast", "-crf", "24", "-x265-params", "log-level=error"],
                  "vp9": ["libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0", "-crf", "32"],
                  "vp8": ["libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M"],
                  "mpeg2video": ["mpeg2video", "-q:v", "4"]}
AUDIO_ENCODERS = {"aac": ["aac", "-b:a", "160k"], "mp3": ["libmp3lame", "-b:a", "192k"], "ac3": ["ac3"],
                  "eac3": ["eac3"], "opus": ["libopus", "-b:a", "128k"], "vorbis": ["libvorbis"], "flac": ["flac"],
                  "mp2": ["mp2"]}

logger = logs.get(__name__)


@dataclass
class _Run:
    path: Path
    start: float  # where it starts in the playlist
    length: float  # its length in the playlist
    info: Optional[media.ProbeResult] = None

    def stream(self, kind: str) -> Optional[dict]:
        return next((s for s in self.info.streams if s.get("codec_type") == kind
                     and not (s.get("disposition") or {}).get("attached_pic")), None)


Attach = Callable[[Optional[media.FfmpegRun]], None]


def join(fetcher: Fetcher, tracks: list[Track], out: Path, out_args: list[str], attach: Attach) -> list[float]:
    """Joins the fetched runs of tracks (video first, then a separate audio) into out, with out_args
    (metadata, flags) before it, and returns where each run starts in it (seconds). Raises StreamError
    naming a run that cannot be joined, media.Cancelled after a stop, ToolFailed when the final file
    cannot be written."""
    counts = [len(t.parts()) for t in tracks]
    if len(set(counts)) > 1:
        raise StreamError(f"The stream's video comes in {counts[0]} parts but its audio in {counts[1]}, "
                          "so they cannot be put together.", "parts")
    runs = [_join_run(fetcher, tracks, k, counts[0], attach) for k in range(counts[0])]
    for n, run in enumerate(runs):
        try:
            run.info = media.probe(run.path, timeout=60)
        except media.ToolFailed as err:
            raise StreamError(f"{_name(run, n, len(runs))} cannot be read once joined: {err}", "ffmpeg") from err
    programme = max(runs, key=lambda r: r.info.duration or r.length)
    for n, run in enumerate(runs):
        if run is not programme:
            _match(run, programme, n, len(runs), attach)
    # Each run lasts until its last packet of any kind ends, so that the next one never overlaps it.
    lengths = [_length(r) for r in runs]
    listing = out.with_name("runs.ffconcat")
    listing.write_text("ffconcat version 1.0\n" + "".join(f"file '{r.path.name}'\nduration {length:.6f}\n"
                                                           for r, length in zip(runs, lengths)), "utf-8")
    kinds = ["-map", "0:v:0?", "-map", "0:a:0?"]
    # The runs are the engine's own MPEG-TS or Matroska: nothing else is read through the list.
    _ffmpeg(["-protocol_whitelist", "file", "-format_whitelist", "concat,mpegts,matroska", "-f", "concat",
             "-safe", "1", "-i", media.file_arg(listing)] + kinds
            + ["-c", "copy"] + out_args + [media.file_arg(out)], sum(r.length for r in runs), attach)
    # The concat reader puts each run's first packet where the lengths before it add up to.
    return [sum(lengths[:n]) for n in range(len(runs))]


def _join_run(fetcher: Fetcher, tracks: list[Track], k: int, count: int, attach: Attach) -> _Run:
    """Run k of every track joined as they are, into MPEG-TS or, for codecs it cannot hold, Matroska."""
    inputs: list[str] = []
    maps = ["-map", "0:v:0?", "-map", "0:a:0?"] if len(tracks) == 1 else ["-map", "0:v:0", "-map", "1:a:0"]
    for track in tracks:
        inputs += adaptive.track_input(fetcher, track, k)
    main = tracks[0]
    starts = _starts(main)
    first = main.parts()[k]
    start = starts[first[0][0] - 1]
    length = sum(s.duration for _, s in first)
    err: Optional[Exception] = None
    for ext, fmt in ((".ts", "mpegts"), (".mkv", "matroska")):
        path = fetcher.folder / f"run-{k:03d}{ext}"
        try:
            _ffmpeg(inputs + maps + ["-c", "copy", "-f", fmt, media.file_arg(path)], length, attach)
            return _Run(path, start, length)
        except media.ToolFailed as failed:
            err = failed
            path.unlink(missing_ok=True)
    raise StreamError(f"{_name(_Run(Path(), start, length), k, count)} could not be joined: {err}", "ffmpeg")


def _match(run: _Run, programme: _Run, n: int, count: int, attach: Attach) -> None:
    """Re-encodes what of run differs from the programme's streams so that both can be copied into one file."""
    args = ["-map", "0:v:0"] if programme.stream("video") else []
    args += ["-map", "0:a:0"] if programme.stream("audio") else []
    changed = False
    for kind in ("video", "audio"):
        want, have = programme.stream(kind), run.stream(kind)
        if want is None:
            continue
        if have is None:
            raise StreamError(f"{_name(run, n, count)} has no {'picture' if kind == 'video' else 'sound'} while "
                              "the rest of the programme has, so the whole programme cannot be put in one file.",
                              "parts")
        flag = "-c:v" if kind == "video" else "-c:a"
        if _same(kind, have, want):
            args += [flag, "copy"]
            continue
        codec = str(want.get("codec_name") or "")
        encoder = (VIDEO_ENCODERS if kind == "video" else AUDIO_ENCODERS).get(codec)
        if encoder is None:
            raise StreamError(f"{_name(run, n, count)} is in {have.get('codec_name')}, unlike the rest of the "
                              f"programme ({codec}), and cannot be converted to it.", "ffmpeg")
        changed = True
        args += [flag] + encoder
        if kind == "video":
            w, h = int(want.get("width") or 0), int(want.get("height") or 0)
            if w and h:
                args += ["-vf", f"scale={w}:{h}:force_original_aspect_ratio=decrease,"
                                f"pad={w}:{h}:(ow-iw)/2:(oh-ih)/2,setsar=1"]
            if want.get("pix_fmt"):
                args += ["-pix_fmt", str(want["pix_fmt"])]
        else:
            if want.get("sample_rate"):
                args += ["-ar", str(want["sample_rate"])]
            if want.get("channels"):
                args += ["-ac", str(want["channels"])]
    if not changed:
        return
    logger.info(f"{_name(run, n, count)} is re-encoded to match the programme")
    fixed = run.path.with_name(run.path.stem + "-matched" + run.path.suffix)
    fmt = "mpegts" if run.path.suffix == ".ts" else "matroska"
    try:
        _ffmpeg(media.input_args(run.path) + args + ["-f", fmt, media.file_arg(fixed)], run.length, attach)
    except media.ToolFailed as err:
        raise StreamError(f"{_name(run, n, count)} differs from the rest of the programme and could not be "
                          f"converted to match it: {err}", "ffmpeg") from err
    run.path.unlink(missing_ok=True)
    run.path = fixed


def _length(run: _Run) -> float:
    """Seconds from the run's first packet to the end of its last, read from its last seconds."""
    info = run.info
    try:
        start = info.start if info is not None else 0.0
        tail = ["-read_intervals", f"{start + info.duration - 5:.3f}%"] if info is not None and info.duration else []
        packets = _ffprobe(run.path, tail + ["-show_entries", "packet=pts_time,duration_time"]).get("packets") or []
        end = max(float(p["pts_time"]) + float(p.get("duration_time") or 0.0) for p in packets
                  if p.get("pts_time") not in (None, "N/A"))
        if math.isfinite(end - start) and end > start:
            return end - start
    except (subprocess.TimeoutExpired, ValueError, KeyError, TypeError, AttributeError):
        pass
    return info.duration if info is not None and info.duration else run.length


def _ffprobe(path: Path, args: list[str]) -> dict:
    cmd = [media.require("ffprobe"), "-v", "error", "-of", "json"] + args + media.input_args(path)
    out = subprocess.run(cmd, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    return json.loads(out.stdout.decode("utf-8", "replace") or "{}")


def _same(kind: str, have: dict, want: dict) -> bool:
    keys = ("codec_name",) if kind == "video" else ("codec_name", "sample_rate", "channels")
    return all(str(have.get(k) or "") == str(want.get(k) or "") for k in keys)


def _starts(track: Track) -> list[float]:
    out, at = [], 0.0
    for segment in track.segments.segments:
        out.append(at)
        at += segment.duration
    return out


def _name(run: _Run, n: int, count: int) -> str:
    return f"Part {n + 1} of {count} of the stream (from {run.start:.0f} s to {run.start + run.length:.0f} s)"


def _ffmpeg(args: list[str], duration: float, attach: Attach) -> None:
    run = media.FfmpegRun(args, duration)
    attach(run)
    try:
        run.run()
    finally:
        attach(None)
