"""A run of a stream in runs made to match the rest of the programme, as a file of the engine's own: a
stream in another codec, sample rate or channel count re-encoded to the programme's (sound at about
its own bit rate), a sound or picture the run lacks made for its length (silence, black), other
containers and encrypted segments remuxed. The file is named by what it is made from and how, so the
same segments elsewhere in the programme (an ad in many breaks), a second try or a resume use it again."""

from __future__ import annotations

import hashlib
import threading
from pathlib import Path
from typing import Optional

from . import logs, media, runlayout
from .fetcher import Fetcher
from .streamplan import StreamError
from .runlayout import Run, Slot

VIDEO_ENCODERS = {"h264": ["libx264", "-preset", "veryfast", "-crf", "20"],
                  "hevc": ["libx265", "-preset", "veryfast", "-crf", "24", "-x265-params", "log-level=error"],
                  "vp9": ["libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0", "-crf", "32"],
                  "vp8": ["libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M"],
                  "mpeg2video": ["mpeg2video", "-q:v", "4"]}
AUDIO_ENCODERS = {"aac": ["aac", "-b:a", "160k"], "mp3": ["libmp3lame", "-b:a", "192k"], "ac3": ["ac3"],
                  "eac3": ["eac3"], "opus": ["libopus", "-b:a", "128k"], "vorbis": ["libvorbis"], "flac": ["flac"],
                  "mp2": ["mp2"]}

logger = logs.get(__name__)


class Batch:
    """ffmpeg runs side by side, and the probes beside them, that a pause ends together."""

    def __init__(self):
        self._lock = threading.Lock()
        self._runs: set[media.FfmpegRun] = set()
        self._stopped = False
        self.children = media.Children()

    def run(self, ffmpeg: media.FfmpegRun) -> None:
        with self._lock:
            if self._stopped:
                raise media.Cancelled()
            self._runs.add(ffmpeg)
        try:
            ffmpeg.run()
        finally:
            with self._lock:
                self._runs.discard(ffmpeg)

    def stop(self) -> None:
        with self._lock:
            self._stopped = True
            runs = list(self._runs)
        self.children.stop()
        for ffmpeg in runs:
            ffmpeg.stop()


def rewrite_args(fetcher: Fetcher, run: Run, ops: dict[str, str], want: dict[str, dict], slots: list[Slot],
                 container: str) -> tuple[str, list[str]]:
    """The name of what the run becomes, and ffmpeg's arguments making it: a file of the engine's own
    holding the kinds joined, in order, in the programme's codecs (copied, re-encoded or made for its
    length). The name is made of what it is made from (the segments' addresses and sizes) and how, so
    that the same segments elsewhere in the programme, a second try or a resume use it again."""
    length = slots[run.slot].length
    made = 1 if run.items else 0
    inputs: list[str] = []
    maps: list[str] = []
    codecs: list[str] = []
    for kind, op in ops.items():
        flag = "v" if kind == "video" else "a"
        if op == "fill":
            inputs += ["-f", "lavfi", "-t", f"{length:.6f}", "-i", _blank(kind, want[kind])]
            maps += ["-map", f"{made}:0"]
            made += 1
        else:
            maps += ["-map", f"0:{flag}:0"]
        codecs += [f"-c:{flag}", "copy"] if op == "copy" else [f"-c:{flag}"] + _encoder(kind, want[kind], op)
    if container == "mp4" and "video" in ops and timescale(want["video"]):
        codecs += ["-video_track_timescale", str(timescale(want["video"]))]  # the programme's clock
    args = inputs + maps + codecs
    sizes = []
    for path in files(fetcher, run):
        try:
            sizes.append(str(path.stat().st_size))
        except OSError:
            sizes.append("-")
    source = [run.track.name, container, addresses(run)] + sizes
    return hashlib.sha1("\0".join(source + args).encode()).hexdigest()[:10], \
        (list(run.reader) if run.items else []) + args


def addresses(run: Run) -> str:
    """Where the run's segments (and its initialization part) come from, as the playlist says."""
    if not run.items:
        return ""
    out = []
    for _, segment in run.items:
        key = segment.key
        out.append(f"{segment.uri} {segment.byterange} {key.uri if key else ''} {segment.iv.hex() if key else ''}")
    init = run.track.init_index(run.items[0][1])
    if init is not None:
        part = run.items[0][1].init or run.track.segments.init
        out.append(f"init {part.uri} {part.byterange}")
    return "\n".join(out)


def files(fetcher: Fetcher, run: Run) -> list[Path]:
    """The run's fetched files: its segments, then its initialization part."""
    paths = [fetcher.path(run.track, index) for index, _ in run.items]
    init = run.track.init_index(run.items[0][1]) if run.items else None
    return paths + ([fetcher.path(run.track, init)] if init is not None else [])


def stem(run: Run, first: dict[str, int], key: str) -> str:
    """The name of a rewrite, but its extension: the first run of the same segments names it."""
    return f"{run.track.name}-slot{first.get(addresses(run), run.slot):03d}-{key}"


def first_slots(runs: list[Run]) -> dict[str, int]:
    """For the segments of each run, the first run that has them."""
    out: dict[str, int] = {}
    for run in runs:
        out.setdefault(addresses(run), run.slot)
    return out


def rewrite(fetcher: Fetcher, name: str, ops: dict[str, str], args: list[str], group: list[Run],
            slots: list[Slot], container: str, batch: Batch) -> None:
    """Makes the file named name for the runs of group (the same segments, rewritten alike) once,
    written under a name of its own attempt and kept in the folder, in the join's container or Matroska."""
    first = group[0]
    length = slots[first.slot].length
    err: Optional[Exception] = None
    for ext, fmt in ((".mp4", "mp4") if container == "mp4" else (".ts", "mpegts"), (".mkv", "matroska")):
        path = fetcher.folder / f"{name}{ext}"
        try:
            if not path.exists():
                if err is None and any(op != "copy" for op in ops.values()):
                    logger.info(f"{runlayout.name(slots, first.slot)} is made to match the programme: "
                                + ", ".join(f"{kind} {op}" for kind, op in ops.items())
                                + (f" (and {len(group) - 1} more parts of the same segments)" if len(group) > 1
                                   else ""))
                media.write_whole(path, lambda partial: batch.run(
                    media.FfmpegRun(args + ["-f", fmt, media.file_arg(partial)], length)))
            for run in group:
                run.path = path
            return
        except media.DiskFull:
            raise  # not the run's fault: the join says the disk is full
        except media.ToolFailed as failed:
            err = failed
    raise StreamError(f"{runlayout.name(slots, first.slot)} differs from the rest of the programme and could not be "
                      f"converted to match it: {err}", "ffmpeg")


def _encoder(kind: str, want: dict, op: str) -> list[str]:
    codec = str(want.get("codec_name") or "")
    if kind == "video":
        args = list(VIDEO_ENCODERS[codec])
        w, h = int(want.get("width") or 0), int(want.get("height") or 0)
        if op == "encode" and w and h:
            args += ["-vf", f"scale={w}:{h}:force_original_aspect_ratio=decrease,"
                            f"pad={w}:{h}:(ow-iw)/2:(oh-ih)/2,setsar=1"]
        return args + (["-pix_fmt", str(want["pix_fmt"])] if want.get("pix_fmt") else [])
    args = list(AUDIO_ENCODERS[codec])
    rate = _bit_rate(want)
    if rate and "-b:a" in args:  # about the programme's own, not a fixed one far above or below it
        args[args.index("-b:a") + 1] = str(rate)
    if want.get("sample_rate"):
        args += ["-ar", str(want["sample_rate"])]
    if want.get("channels"):
        args += ["-ac", str(want["channels"])]
    return args


def _bit_rate(stream: dict) -> int:
    """The stream's bit rate rounded to kbit/s and kept to what encoders take; 0 when unknown."""
    try:
        rate = int(stream.get("bit_rate") or 0)
    except (TypeError, ValueError):
        return 0
    return min(max(round(rate / 1000), 16), 512) * 1000 if rate > 0 else 0


def timescale(stream: dict) -> int:
    """N of a stream's time base 1/N (0: another one)."""
    num, _, den = str(stream.get("time_base") or "").partition("/")
    return int(den) if num == "1" and den.isdigit() else 0


def _blank(kind: str, want: dict) -> str:
    """A lavfi source of silence or black in the programme's format."""
    if kind == "audio":
        layout = str(want.get("channel_layout") or f"{int(want.get('channels') or 2)}c")
        return f"anullsrc=r={int(want.get('sample_rate'))}:cl={layout}"
    rate = str(want.get("r_frame_rate") or "")
    num, _, den = rate.partition("/")
    if not (num.isdigit() and den.isdigit() and int(num) and int(den)):
        rate = "25"
    return f"color=c=black:s={int(want['width'])}x{int(want['height'])}:r={rate}"
