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

from . import adaptive, children, logs, media, runlook, segmentbody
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
    """ffmpeg runs side by side that a pause ends together."""

    def __init__(self):
        self._lock = threading.Lock()
        self._runs: set[media.FfmpegRun] = set()
        self._stopped = False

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
        for ffmpeg in runs:
            ffmpeg.stop()


def join(fetcher: Fetcher, tracks: list[Track], out: Path, out_args: list[str], attach: Attach) -> list[float]:
    """Joins the fetched runs of tracks (video first, then a separate audio) into out, with out_args
    (metadata, flags) before it, and returns where each run of the first track starts in it
    (seconds). out is written under a name of this attempt's own and put in place only when whole.
    Raises StreamError naming a run that cannot be joined, media.Cancelled after a stop,
    media.DiskFull when the disk is full, ToolFailed when the final file cannot be written."""
    slots, runs = _lay_out(fetcher, tracks)
    media.clear_attempts(fetcher.folder)  # an engine killed while joining; its ffmpeg died with it
    batch = _Batch()
    attach(batch)  # a pause stops every ffmpeg of the join
    try:
        with ThreadPoolExecutor(max_workers=WORKERS, thread_name_prefix="join") as pool:
            joined = [_prepare(fetcher, runs[n], slots[n], KINDS if len(tracks) == 1 else (KINDS[min(n, 1)],),
                               pool, batch) for n in range(len(tracks))]
        inputs: list[str] = []
        maps: list[str] = []
        for n, track in enumerate(tracks):
            # -safe 0: the list names lists and files of the engine's own, by absolute path.
            inputs += ["-protocol_whitelist", RUN_PROTOCOLS, "-format_whitelist", LIST_FORMATS, "-f", "concat",
                       "-safe", "0", "-i", media.file_arg(_listing(fetcher, track, runs[n], slots[n]))]
            maps += [a for kind in joined[n] for a in ("-map", f"{n}:{kind[0]}:0")]
        if any("audio" in kinds for kinds in joined):
            maps += ["-bsf:a", OVERLAP_DROP]
        total = max(own[-1].until - own[0].start for own in slots)
        attempt = media.attempt_path(out)
        try:
            batch.run(media.FfmpegRun(inputs + maps + ["-c", "copy"] + out_args + [media.file_arg(attempt)], total))
            os.replace(attempt, out)
        finally:
            attempt.unlink(missing_ok=True)
    finally:
        attach(None)
    first = slots[0]
    return [first[n].start - first[0].start for n, run in enumerate(runs[0]) if run.items]


def _lay_out(fetcher: Fetcher, tracks: list[Track]) -> tuple[list[list[_Slot]], list[list[_Run]]]:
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
            slots.append(_until([_Slot(starts[run[0][1].part], lengths[run[0][1].part]) for run in own]))
            runs.append([_Run(track, i, i, run) for i, run in enumerate(own)])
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
    shared = _until([_Slot(starts[p], lengths[p]) for p in keys])
    runs = [[_Run(t, i, *own.get(p, (-1, []))) for i, p in enumerate(keys)] for t, own in zip(tracks, by_part)]
    return [shared] * len(tracks), runs


def _until(slots: list[_Slot]) -> list[_Slot]:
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
    probed = list(pool.map(lambda group: _probe(max(group, key=lambda r: slots[r.slot].length), slots),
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
    container = _container(runs, slots, kinds, want)
    work: dict[str, tuple[dict, list[str], list[_Run]]] = {}
    for run in runs:
        ops = {kind: _op(run, kind, want[kind], slots) for kind in kinds}
        if run.container == container and set(ops.values()) == {"copy"} and _in_order(run, kinds) and \
                (container == "ts" or _same_clock(run, kinds, want)):
            continue
        # The same segments again (an ad shown in many breaks) are rewritten once.
        name, args = _rewrite_args(fetcher, run, ops, want, slots, container)
        work.setdefault(name, (ops, args, []))[2].append(run)
    if any(op == "fill" for ops, _, _ in work.values() for op in ops.values()):
        logger.info("a run without a stream the programme has is filled for its length")
    results = [pool.submit(logs.carry(_rewrite), fetcher, name, ops, args, group, slots, container, batch)
               for name, (ops, args, group) in work.items()]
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


def _container(runs: list[_Run], slots: list[_Slot], kinds: tuple, want: dict[str, dict]) -> str:
    """What the runs are joined as: "mp4" when fragmented MP4 is most of the programme and its runs can
    be read one after another as fetched, else "ts". The concat reader gives each MP4 run's H.264 its
    own parameter sets, but takes every run's times in the first one's clock: runs on another clock,
    and other containers, are then rewritten into MP4 on the programme's. Other codecs keep their setup
    in the initialization part, read once, so runs of MP4 with another one are rewritten, to MPEG-TS,
    which carries it in the stream itself."""
    held = [r for r in runs if r.items]
    mp4 = [r for r in held if r.container == "mp4"]
    if sum(slots[r.slot].length for r in mp4) * 2 < sum(slots[r.slot].length for r in held):
        return "ts"
    sound = want.get("audio")
    if sound is not None and sound.get("time_base") != f"1/{sound.get('sample_rate')}":
        return "ts"  # a clock MP4 written here would not keep
    if "video" not in kinds or (want["video"].get("codec_name") == "h264" and _timescale(want["video"])):
        return "mp4"
    return "mp4" if len(mp4) == len(held) and len({r.look for r in mp4}) == 1 else "ts"


def _timescale(stream: dict) -> int:
    """N of a stream's time base 1/N (0: another one)."""
    num, _, den = str(stream.get("time_base") or "").partition("/")
    return int(den) if num == "1" and den.isdigit() else 0


def _same_clock(run: _Run, kinds: tuple, want: dict[str, dict]) -> bool:
    return all((run.stream(kind) or {}).get("time_base") == want[kind].get("time_base") for kind in kinds)


def _look(fetcher: Fetcher, run: _Run) -> None:
    """The run's look, and how ffmpeg reads it as fetched: MPEG-TS segments (after their map when it is
    MPEG-TS too), or fragmented MP4 after its initialization part, as one file through a list; anything
    else through its local playlist. A run's container is what its own segments are, whatever another
    run's map says (HLS keeps a map until the next one, so MPEG-TS may follow an MP4 ad's map)."""
    if not run.items:
        return
    track = run.track
    paths = [fetcher.path(track, index) for index, _ in run.items]
    init = track.init_index(run.items[0][1])
    init_path = fetcher.path(track, init) if init is not None else None
    plain = all(s.key is None for _, s in run.items)
    kind = _kind(paths[0]) if plain else None
    init_kind = _kind(init_path) if init_path is not None else None
    if kind == "ts":
        if init_kind == "ts":
            paths.insert(0, init_path)
        run.container, run.look = "ts", runlook.of_ts(paths)
    elif kind == "box" and init_kind == "box":
        run.container, run.look = "mp4", runlook.of_mp4(init_path)
        paths.insert(0, init_path)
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


def _probe(run: _Run, slots: list[_Slot]) -> list[dict]:
    """The streams of a run as ffprobe reads them. Raises StreamError naming the run when it cannot."""
    cmd = [media.require("ffprobe"), "-v", "error", "-of", "json", "-show_streams"] + run.reader
    try:
        out = children.run(cmd, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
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


def _rewrite_args(fetcher: Fetcher, run: _Run, ops: dict[str, str], want: dict[str, dict], slots: list[_Slot],
                  container: str) -> tuple[str, list[str]]:
    """ffmpeg's arguments making the run a file of the engine's own that holds the kinds joined, in
    order, in the programme's codecs (copied, re-encoded or made for its length), and the name of that
    file: made of what it is made from (the segments' addresses and sizes) and how, so that the same
    segments elsewhere in the programme, a second try or a resume use it again."""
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
    if container == "mp4" and "video" in ops and _timescale(want["video"]):
        codecs += ["-video_track_timescale", str(_timescale(want["video"]))]  # the programme's clock
    args = inputs + maps + codecs
    source = [run.track.name, container] + [_identity(fetcher, run, index, s) for index, s in run.items]
    init = run.track.init_index(run.items[0][1]) if run.items else None
    if init is not None:
        source.append(_identity(fetcher, run, init, None))
    name = hashlib.sha1("\0".join(source + args).encode()).hexdigest()[:10]
    return f"{run.track.name}-slot{run.slot:03d}-{name}", (list(run.reader) if run.items else []) + args


def _identity(fetcher: Fetcher, run: _Run, index: int, segment) -> str:
    """A fetched file by where it came from and its size."""
    path = fetcher.path(run.track, index)
    try:
        size = path.stat().st_size
    except OSError:
        size = -1
    if segment is None:
        return f"init {path.name} {size}"
    key = segment.key
    return f"{segment.uri} {segment.byterange} {key.uri if key else ''} {segment.iv.hex() if key else ''} {size}"


def _rewrite(fetcher: Fetcher, name: str, ops: dict[str, str], args: list[str], group: list[_Run],
             slots: list[_Slot], container: str, batch: _Batch) -> None:
    """Makes the file for the runs of group (the same segments, rewritten alike) once, written under a
    name of its own attempt and kept in the folder, in the join's container or Matroska."""
    first = group[0]
    length = slots[first.slot].length
    if any(op != "copy" for op in ops.values()):
        logger.info(f"{_name(slots, first.slot)} is made to match the programme: "
                    + ", ".join(f"{kind} {op}" for kind, op in ops.items())
                    + (f" (and {len(group) - 1} more parts of the same segments)" if len(group) > 1 else ""))
    err: Optional[Exception] = None
    for ext, fmt in ((".mp4", "mp4") if container == "mp4" else (".ts", "mpegts"), (".mkv", "matroska")):
        path = fetcher.folder / f"{name}{ext}"
        partial = media.attempt_path(path)
        try:
            if not path.exists():
                batch.run(media.FfmpegRun(args + ["-f", fmt, media.file_arg(partial)], length))
                os.replace(partial, path)
            for run in group:
                run.path = path
            return
        except media.DiskFull:
            raise  # not the run's fault: the join says the disk is full
        except media.ToolFailed as failed:
            err = failed
        finally:
            partial.unlink(missing_ok=True)
    raise StreamError(f"{_name(slots, first.slot)} differs from the rest of the programme and could not be "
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
