"""Joining a stream that comes in runs (segments between HLS discontinuities, DASH Periods), such as a
programme with ad breaks, in one ffmpeg pass: ffmpeg's concat reader takes the runs in order and puts
each where the playlist puts it (its length in the list is the playlist's, never a measured one, so
nothing drifts however many runs there are).

A run is read as it was fetched (its MPEG-TS segments, or fragmented MP4 after its initialization
part, one after another) when its streams can be copied beside the programme's. The others are first
rewritten on their own, several at a time: a stream in another codec, sample rate or channel count is
re-encoded to the programme's, a sound or picture the run lacks is made for its length (silence in the
programme's sound format, black at the programme's size and codec), and other containers and
encrypted segments are remuxed. The programme is what lasts longest: runs that look alike (runlook)
hold the same streams, so one ffprobe speaks for all of them. Only a run that cannot be read fails the
join, named."""

from __future__ import annotations

import hashlib
import json
import os
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

from . import adaptive, logs, media, runlook, segmentbody
from .adaptive import Fetcher, StreamError, Track

VIDEO_ENCODERS = {"h264": ["libx264", "-preset", "veryfast", "-crf", "20"],
                  "hevc": ["libx265", "-preset", "veryfast", "-crf", "24", "-x265-params", "log-level=error"],
                  "vp9": ["libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0", "-crf", "32"],
                  "vp8": ["libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M"],
                  "mpeg2video": ["mpeg2video", "-q:v", "4"]}
AUDIO_ENCODERS = {"aac": ["aac", "-b:a", "160k"], "mp3": ["libmp3lame", "-b:a", "192k"], "ac3": ["ac3"],
                  "eac3": ["eac3"], "opus": ["libopus", "-b:a", "128k"], "vorbis": ["libvorbis"], "flac": ["flac"],
                  "mp2": ["mp2"]}
KINDS = ("video", "audio")
WORKERS = max(1, min(4, (os.cpu_count() or 2) // 2))  # runs rewritten at once
# The runs as fetched are read through lists the engine writes (concatf), and nothing else.
RUN_PROTOCOLS = "file,concatf"
RUN_FORMATS = "mpegts,mov"
LIST_FORMATS = "concat,mpegts,mov,matroska"
# A run's last sound frame may last past the next run's place, where that run's first one begins: a
# frame starting over half a frame before the end of the one kept before it is left out, so that the
# sound's timestamps only grow (the first frame is always kept; st/ld hold that end between packets).
OVERLAP_DROP = "noise=drop=if(gt(n\\,0)*lt(pts+duration/2\\,ld(0))\\,1\\,st(0\\,pts+duration)*0)"

logger = logs.get(__name__)

Attach = Callable[[Optional[media.FfmpegRun]], None]


@dataclass
class _Slot:
    start: float  # where the run starts in the playlist
    length: float  # its own length there
    until: float = 0.0  # where the next run starts (its own end for the last)


@dataclass
class _Run:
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
        return next((s for s in self.streams if _usable(s, kind)), None)


class _Batch:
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


def join(fetcher: Fetcher, tracks: list[Track], out: Path, out_args: list[str], attach: Attach) -> list[float]:
    """Joins the fetched runs of tracks (video first, then a separate audio) into out, with out_args
    (metadata, flags) before it, and returns where each run of the first track starts in it
    (seconds). Raises StreamError naming a run that cannot be joined, media.Cancelled after a stop,
    ToolFailed when the final file cannot be written."""
    slots, runs = _lay_out(fetcher, tracks)
    batch = _Batch()
    attach(batch)  # a pause stops every ffmpeg of the join
    try:
        with ThreadPoolExecutor(max_workers=WORKERS, thread_name_prefix="join") as pool:
            joined = [_prepare(fetcher, runs[n], slots, KINDS if len(tracks) == 1 else (KINDS[min(n, 1)],),
                               pool, batch) for n in range(len(tracks))]
        inputs: list[str] = []
        maps: list[str] = []
        for n, track in enumerate(tracks):
            # -safe 0: the list names lists and files of the engine's own, by absolute path.
            inputs += ["-protocol_whitelist", RUN_PROTOCOLS, "-format_whitelist", LIST_FORMATS, "-f", "concat",
                       "-safe", "0", "-i", media.file_arg(_listing(fetcher, track, runs[n], slots))]
            maps += [a for kind in joined[n] for a in ("-map", f"{n}:{kind[0]}:0")]
        if any("audio" in kinds for kinds in joined):
            maps += ["-bsf:a", OVERLAP_DROP]
        total = slots[-1].until - slots[0].start
        batch.run(media.FfmpegRun(inputs + maps + ["-c", "copy"] + out_args + [media.file_arg(out)], total))
    finally:
        attach(None)
    return [slots[n].start - slots[0].start for n, run in enumerate(runs[0]) if run.items]


def _lay_out(fetcher: Fetcher, tracks: list[Track]) -> tuple[list[_Slot], list[list[_Run]]]:
    """Where each run goes in the file, and each track's run there. HLS renditions are cut alike, run
    for run, and placed by the first track's playlist; DASH Periods by their number, a Period a track
    has nothing in keeping its place (its length the others')."""
    parts = [t.parts() for t in tracks]
    if fetcher.plan.manifest.kind != "dash":
        counts = [len(p) for p in parts]
        if len(set(counts)) > 1:
            raise StreamError(f"The stream's video comes in {counts[0]} parts but its audio in {counts[1]}, "
                              "so they cannot be put together.", "parts")
        main = tracks[0].segments.segments
        starts, lengths, at = {}, {}, 0.0
        for segment in main:
            starts.setdefault(segment.part, at)
            lengths[segment.part] = lengths.get(segment.part, 0.0) + segment.duration
            at += segment.duration
        keys = [run[0][1].part for run in parts[0]]
        slots = [_Slot(starts[p], lengths[p]) for p in keys]
        runs = [[_Run(t, i, i, run) for i, run in enumerate(p)] for t, p in zip(tracks, parts)]
    else:
        lengths = {}
        for track in tracks:
            own: dict[int, float] = {}
            for segment in track.segments.segments:
                own[segment.part] = own.get(segment.part, 0.0) + segment.duration
            for p, length in own.items():
                lengths[p] = max(lengths.get(p, 0.0), length)
        starts, at = {}, 0.0
        for p in sorted(lengths):
            starts[p], at = at, at + lengths[p]
        by_part = [{run[0][1].part: (k, run) for k, run in enumerate(p)} for p in parts]
        keys = sorted({p for own in by_part for p in own})
        slots = [_Slot(starts[p], lengths[p]) for p in keys]
        runs = [[_Run(t, i, *own.get(p, (-1, []))) for i, p in enumerate(keys)] for t, own in zip(tracks, by_part)]
    for n, slot in enumerate(slots):
        slot.until = slots[n + 1].start if n + 1 < len(slots) else slot.start + slot.length
    return slots, runs


def _prepare(fetcher: Fetcher, runs: list[_Run], slots: list[_Slot], kinds: tuple, pool: ThreadPoolExecutor,
             batch: _Batch) -> tuple:
    """Reads what each run of one track holds and rewrites those that cannot be copied as they are.
    Returns the kinds of stream joined: those of the kinds asked for that the programme has."""
    for run in runs:
        _look(fetcher, run)
    groups: dict[tuple, list[_Run]] = {}
    for run in runs:
        if run.items:
            groups.setdefault(run.look if run.look is not None else ("own", run.slot), []).append(run)
    # One probe per look, of the look's longest run.
    probed = list(pool.map(lambda group: _probe(max(group, key=lambda r: slots[r.slot].length), slots,
                                                  batch.children),
                           groups.values()))
    weight: dict[str, tuple[float, Optional[dict]]] = {}
    for group, streams in zip(groups.values(), probed):
        total = sum(slots[r.slot].length for r in group)
        for run in group:
            run.streams = streams
        for kind in kinds:
            stream = group[0].stream(kind)
            if stream is not None and total > weight.get(kind, (-1.0, None))[0]:
                weight[kind] = (total, stream)
    want = {kind: stream for kind, (_, stream) in weight.items()}
    kinds = tuple(k for k in kinds if k in want)
    if not kinds:
        run = max((r for r in runs if r.items), key=lambda r: slots[r.slot].length)
        raise StreamError(f"{_name(slots, run.slot)} cannot be read: it holds neither picture nor sound.", "ffmpeg")
    # Fragmented MP4 keeps its codecs' setup in its initialization part, which the list reads only
    # once: runs with another one are remuxed to MPEG-TS, which carries it in the stream itself.
    mp4_looks = {r.look for r in runs if r.container == "mp4"}
    one_init = len(mp4_looks) == 1 and all(r.look in mp4_looks for r in runs)
    work = []
    for run in runs:
        ops = {kind: _op(run, kind, want[kind], slots) for kind in kinds}
        as_fetched = run.container == "ts" or (run.container == "mp4" and one_init)
        if as_fetched and set(ops.values()) == {"copy"} and _in_order(run, kinds):
            continue
        work.append((run, ops))
    if any(op == "fill" for _, ops in work for op in ops.values()):
        logger.info("a run without a stream the programme has is filled for its length")
    results = [pool.submit(logs.carry(_rewrite), fetcher, run, ops, want, slots, batch) for run, ops in work]
    failure: Optional[BaseException] = None
    for future in results:
        err = future.exception()
        if err is None or (failure is not None and not isinstance(failure, media.Cancelled)):
            continue
        failure = err
        if not isinstance(err, media.Cancelled):
            batch.stop()  # the join has failed: the other rewrites are not needed
    if failure is not None:
        raise failure
    return kinds


def _look(fetcher: Fetcher, run: _Run) -> None:
    """The run's look, and how ffmpeg reads it as fetched: MPEG-TS segments, or fragmented MP4 after
    its initialization part, as one file through a list; anything else through its local playlist."""
    if not run.items:
        return
    track = run.track
    paths = [fetcher.path(track, index) for index, _ in run.items]
    init = track.init_index(run.items[0][1])
    plain = all(s.key is None for _, s in run.items)
    if plain and init is None and _kind(paths[0]) == "ts":
        run.container, run.look = "ts", runlook.of_ts(paths)
    elif plain and init is not None and _kind(fetcher.path(track, init)) == "box":
        run.container, run.look = "mp4", runlook.of_mp4(fetcher.path(track, init))
        paths.insert(0, fetcher.path(track, init))
    else:
        run.reader = adaptive.track_input(fetcher, track, run.k)
        return
    run.listing = fetcher.folder / f"{track.name}-run{run.k:03d}.list"
    run.listing.write_text("".join(_quoted(media.file_arg(p)) + "\n" for p in paths), "utf-8")
    run.reader = ["-protocol_whitelist", RUN_PROTOCOLS, "-format_whitelist", RUN_FORMATS,
                  "-i", "concatf:" + os.path.abspath(run.listing)]


def _kind(path: Path) -> Optional[str]:
    try:
        with open(path, "rb") as f:
            return segmentbody.kind_of(f.read(segmentbody.HEAD), path.stat().st_size)
    except OSError:
        return None


def _probe(run: _Run, slots: list[_Slot], children: media.Children) -> list[dict]:
    """The streams of a run as ffprobe reads them. Raises StreamError naming the run when it cannot."""
    cmd = [media.require("ffprobe"), "-v", "error", "-of", "json", "-show_streams"] + run.reader
    try:
        out = children.run(cmd, 60)
        streams = json.loads(out.stdout.decode("utf-8", "replace") or "{}").get("streams") or []
    except (subprocess.TimeoutExpired, ValueError) as err:
        raise StreamError(f"{_name(slots, run.slot)} cannot be read: {err}", "ffmpeg") from err
    if out.returncode != 0 or not any(_usable(s, kind) for s in streams for kind in KINDS):
        said = out.stderr.decode("utf-8", "replace").strip().splitlines()
        why = said[-1] if said else "it holds neither picture nor sound"
        raise StreamError(f"{_name(slots, run.slot)} cannot be read: {why}", "ffmpeg")
    return streams


def _usable(stream: dict, kind: str) -> bool:
    if stream.get("codec_type") != kind or (stream.get("disposition") or {}).get("attached_pic"):
        return False
    if kind == "video":
        return bool(stream.get("width")) and bool(stream.get("height"))
    return int(stream.get("sample_rate") or 0) > 0 and int(stream.get("channels") or 0) > 0


def _op(run: _Run, kind: str, want: dict, slots: list[_Slot]) -> str:
    """What becomes of the run's stream of a kind: "copy", "encode" or "fill"."""
    have = run.stream(kind)
    if have is None:
        op = "fill"
    elif _same(kind, have, want):
        return "copy"
    else:
        op = "encode"
    codec = str(want.get("codec_name") or "")
    if codec not in (VIDEO_ENCODERS if kind == "video" else AUDIO_ENCODERS):
        what = f"is in {have.get('codec_name')}, unlike" if have is not None else \
            f"has no {'picture' if kind == 'video' else 'sound'}, unlike"
        raise StreamError(f"{_name(slots, run.slot)} {what} the rest of the programme ({codec}), and cannot be "
                          "converted to it.", "ffmpeg")
    return op


def _same(kind: str, have: dict, want: dict) -> bool:
    keys = ("codec_name",) if kind == "video" else ("codec_name", "sample_rate", "channels", "profile")
    return all(str(have.get(k) or "") == str(want.get(k) or "") for k in keys)


def _in_order(run: _Run, kinds: tuple) -> bool:
    """Whether the kinds joined come first in the run, in the order the list's first file gives them
    (the concat reader matches streams by their place)."""
    types = [s.get("codec_type") for s in run.streams]
    return all(kind in types and types.index(kind) == n for n, kind in enumerate(kinds))


def _rewrite(fetcher: Fetcher, run: _Run, ops: dict[str, str], want: dict[str, dict], slots: list[_Slot],
             batch: _Batch) -> None:
    """The run as a file of the engine's own holding the kinds joined, in order, in the programme's
    codecs: copied, re-encoded or made for its length. Kept in the folder under a name made of what
    it holds, so that a second try (another container) or a resume uses it again."""
    length = slots[run.slot].length
    inputs = list(run.reader) if run.items else []
    made = 1 if run.items else 0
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
    args = inputs + maps + codecs
    name = hashlib.sha1("\0".join(args).encode()).hexdigest()[:10]
    if any(op != "copy" for op in ops.values()):
        logger.info(f"{_name(slots, run.slot)} is made to match the programme: "
                    + ", ".join(f"{kind} {op}" for kind, op in ops.items()))
    err: Optional[Exception] = None
    for ext, fmt in ((".ts", "mpegts"), (".mkv", "matroska")):
        path = fetcher.folder / f"{run.track.name}-slot{run.slot:03d}-{name}{ext}"
        partial = path.with_name(path.name + ".tmp")
        try:
            if not path.exists():
                batch.run(media.FfmpegRun(args + ["-f", fmt, media.file_arg(partial)], length))
                os.replace(partial, path)
            run.path = path
            return
        except media.ToolFailed as failed:
            err = failed
        finally:
            partial.unlink(missing_ok=True)
    raise StreamError(f"{_name(slots, run.slot)} differs from the rest of the programme and could not be "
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
    if want.get("sample_rate"):
        args += ["-ar", str(want["sample_rate"])]
    if want.get("channels"):
        args += ["-ac", str(want["channels"])]
    return args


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


def _listing(fetcher: Fetcher, track: Track, runs: list[_Run], slots: list[_Slot]) -> Path:
    """The concat reader's list of the track's runs, each lasting until the next one's place."""
    lines = ["ffconcat version 1.0"]
    for run in runs:
        entry = media.file_arg(run.path) if run.path is not None else "concatf:" + os.path.abspath(run.listing)
        slot = slots[run.slot]
        lines += [f"file {_quoted(entry)}", f"duration {slot.until - slot.start:.6f}"]
    path = fetcher.folder / f"{track.name}-runs.ffconcat"
    path.write_text("\n".join(lines) + "\n", "utf-8")
    return path


def _quoted(text: str) -> str:
    """Quoted for the concat reader's and concatf's lists, which take quotes and backslashes as ffmpeg's."""
    return "'" + text.replace("'", "'\\''") + "'"


def _name(slots: list[_Slot], n: int) -> str:
    slot = slots[n]
    return (f"Part {n + 1} of {len(slots)} of the stream (from {slot.start:.0f} s to "
            f"{slot.start + slot.length:.0f} s)")
