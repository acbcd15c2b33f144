"""Joining a stream that comes in runs (segments between HLS discontinuities, DASH Periods), such as a
programme with ad breaks, in one ffmpeg pass: ffmpeg's concat reader takes the runs in order and puts
each where its playlist puts it (runlayout; its length in the list is the playlist's, never a measured
one, so nothing drifts however many runs there are).

A run is read as it was fetched (its MPEG-TS segments, or fragmented MP4 after its initialization
part, one after another) when its streams can be copied beside the programme's; the others are first
rewritten on their own, several at a time (runrewrite). The programme is what lasts longest: runs that
look alike (runlook) hold the same streams, so one ffprobe speaks for all of them. Only a run that
cannot be read fails the join, named."""

from __future__ import annotations

import json
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable, Optional

from . import logs, media, runlayout, runlook, runrewrite, segmentbody
from .fetcher import Fetcher, track_input
from .runlayout import Run, Slot
from .streamplan import StreamError, Track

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


Layout = tuple[list[list[Slot]], list[list[Run]]]


def join(fetcher: Fetcher, tracks: list[Track], out: Path, out_args: list[str], attach: Attach,
         begun: Optional[Layout] = None) -> list[float]:
    """Joins the fetched runs of tracks (video first, then a separate audio) into out, with out_args
    (metadata, flags) before it, and returns where each run of the first track starts in it
    (seconds). `begun`: the runs as earlyjoin laid them out and read them while the segments were
    fetched, used rather than read again. out is written under a name of this attempt's own and put
    in place only when whole. Raises StreamError naming a run that cannot be joined, media.Cancelled
    after a stop, media.DiskFull when the disk is full, ToolFailed when the final file cannot be
    written."""
    slots, runs = begun if begun is not None else runlayout.lay_out(fetcher, tracks)
    batch = runrewrite.Batch()
    attach(batch)  # a pause stops every ffmpeg of the join
    try:
        with ThreadPoolExecutor(max_workers=WORKERS, thread_name_prefix="join") as pool:
            joined = [_prepare(fetcher, runs[n], slots[n], kinds_of(n, len(tracks)), pool, batch)
                      for n in range(len(tracks))]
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
        media.write_whole(out, lambda path: batch.run(
            media.FfmpegRun(inputs + maps + ["-c", "copy"] + out_args + [media.file_arg(path)], total)))
    finally:
        attach(None)
    first = slots[0]
    return [first[n].start - first[0].start for n, run in enumerate(runs[0]) if run.items]


def kinds_of(n: int, tracks: int) -> tuple:
    """The kinds of stream track n of tracks gives the file: both of one track, else the video's
    picture and the audio's sound."""
    return KINDS if tracks == 1 else (KINDS[min(n, 1)],)


def _prepare(fetcher: Fetcher, runs: list[Run], slots: list[Slot], kinds: tuple, pool: ThreadPoolExecutor,
             batch: runrewrite.Batch) -> tuple:
    """Reads what each run of one track holds and rewrites those that cannot be copied as they are.
    Returns the kinds of stream joined: those of the kinds asked for that the programme has."""
    for run in runs:
        if run.items and not run.reader:
            look(fetcher, run)
    found = groups(runs)
    list(pool.map(lambda group: probe_group(group, slots, batch.children), found.values()))
    want = want_of(found, slots, kinds)
    kinds = tuple(k for k in kinds if k in want)
    if not kinds:
        run = max((r for r in runs if r.items), key=lambda r: slots[r.slot].length)
        raise StreamError(f"{runlayout.name(slots, run.slot)} cannot be read: it holds neither picture nor sound.",
                          "ffmpeg")
    container = container_of(runs, slots, kinds, want)
    work = rewrites(fetcher, runs, slots, kinds, want, container, runrewrite.first_slots(runs))
    if any(op == "fill" for ops, _, _ in work.values() for op in ops.values()):
        logger.info("a run without a stream the programme has is filled for its length")
    results = [pool.submit(logs.carry(runrewrite.rewrite), fetcher, name, ops, args, group, slots, container, batch)
               for name, (ops, args, group) in work.items()]
    failures: list[BaseException] = []
    for future in results:
        err = future.exception()
        if err is not None:
            failures.append(err)
            if not isinstance(err, media.Cancelled):
                batch.stop()  # the join has failed: the other rewrites are not needed
    if failures:
        # A full disk first, whatever else it made fail; then what failed of itself before a stop.
        raise next((e for e in failures if media.is_disk_full(e)), None) or \
            next((e for e in failures if not isinstance(e, media.Cancelled)), failures[0])
    return kinds


def groups(runs: list[Run]) -> dict[tuple, list[Run]]:
    """The runs read so far by their look: runs that look alike hold the same streams."""
    out: dict[tuple, list[Run]] = {}
    for run in runs:
        if run.items and run.reader:
            out.setdefault(run.look if run.look is not None else ("own", run.slot), []).append(run)
    return out


def probe_group(group: list[Run], slots: list[Slot], children: media.Children) -> None:
    """The streams of a look's runs: one probe (among children), of its longest run, unless one was made
    already."""
    streams = next((r.streams for r in group if r.streams), None) or \
        _probe(max(group, key=lambda r: slots[r.slot].length), slots, children)
    for run in group:
        run.streams = streams


def want_of(found: dict[tuple, list[Run]], slots: list[Slot], kinds: tuple) -> dict[str, dict]:
    """The programme's stream of each kind it has: that of the runs that last longest together."""
    weight: dict[str, tuple[float, Optional[dict]]] = {}
    for group in found.values():
        total = sum(slots[r.slot].length for r in group)
        for kind in kinds:
            stream = group[0].stream(kind)
            if stream is not None and total > weight.get(kind, (-1.0, None))[0]:
                weight[kind] = (total, stream)
    return {kind: stream for kind, (_, stream) in weight.items()}


def rewrites(fetcher: Fetcher, runs: list[Run], slots: list[Slot], kinds: tuple, want: dict[str, dict],
             container: str, first: dict) -> dict[str, tuple[dict, list[str], list[Run]]]:
    """The files to make of the runs that cannot be read as fetched: by name (see runrewrite.stem), what
    becomes of each kind, ffmpeg's arguments and the runs the file stands for. The same segments again
    (an ad shown in many breaks) are rewritten once."""
    work: dict[str, tuple[dict, list[str], list[Run]]] = {}
    for run in runs:
        ops = {kind: op_of(run, kind, want[kind], slots) for kind in kinds}
        if copied(run, ops, kinds, want, container):
            continue
        key, args = runrewrite.rewrite_args(fetcher, run, ops, want, slots, container)
        work.setdefault(runrewrite.stem(run, first, key), (ops, args, []))[2].append(run)
    return work


def copied(run: Run, ops: dict[str, str], kinds: tuple, want: dict[str, dict], container: str) -> bool:
    """Whether the run is read as it was fetched."""
    return run.container == container and set(ops.values()) == {"copy"} and _in_order(run, kinds) and \
        (container == "ts" or _same_clock(run, kinds, want))


def container_of(runs: list[Run], slots: list[Slot], kinds: tuple, want: dict[str, dict]) -> Optional[str]:
    """What the runs are joined as: "mp4" when fragmented MP4 is most of the programme and its runs can
    be read one after another as fetched, else "ts". None while that waits on runs not looked at yet
    (their segments still to come): MP4 is most of what was looked at, and its streams do not decide."""
    held = [r for r in runs if r.items]
    mp4 = [r for r in held if r.container == "mp4"]
    if sum(slots[r.slot].length for r in mp4) * 2 < sum(slots[r.slot].length for r in held):
        return "ts"
    bound = mp4_bound(kinds, want)
    if bound is not None:
        return bound
    if any(not r.reader for r in held):
        return None
    return "mp4" if len(mp4) == len(held) and len({r.look for r in mp4}) == 1 else "ts"


def mp4_bound(kinds: tuple, want: dict[str, dict]) -> Optional[str]:
    """What a programme mostly of fragmented MP4 is joined as when its streams decide it; None when
    its runs' looks do. The concat reader gives each MP4 run's H.264 its own parameter sets, but takes
    every run's times in the first one's clock: runs on another clock, and other containers, are then
    rewritten into MP4 on the programme's. Other codecs keep their setup in the initialization part,
    read once: runs of MP4 all with the same one are read as they are, else every run is rewritten to
    MPEG-TS, which carries that setup in the stream itself."""
    sound = want.get("audio")
    if sound is not None and sound.get("time_base") != f"1/{sound.get('sample_rate')}":
        return "ts"  # a clock MP4 written here would not keep
    if "video" not in kinds or (want["video"].get("codec_name") == "h264" and runrewrite.timescale(want["video"])):
        return "mp4"
    return None


def _same_clock(run: Run, kinds: tuple, want: dict[str, dict]) -> bool:
    return all((run.stream(kind) or {}).get("time_base") == want[kind].get("time_base") for kind in kinds)


def look(fetcher: Fetcher, run: Run) -> None:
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
        run.reader = track_input(fetcher, track, run.k)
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


def _probe(run: Run, slots: list[Slot], children: media.Children) -> list[dict]:
    """The streams of a run as ffprobe reads them. Raises StreamError naming the run when it cannot."""
    cmd = [media.require("ffprobe"), "-v", "error", "-of", "json", "-show_streams"] + run.reader
    try:
        out = children.run(cmd, 60)
        streams = json.loads(out.stdout.decode("utf-8", "replace") or "{}").get("streams") or []
    except (subprocess.TimeoutExpired, ValueError) as err:
        raise StreamError(f"{runlayout.name(slots, run.slot)} cannot be read: {err}", "ffmpeg") from err
    if out.returncode != 0 or not any(runlayout.usable(s, kind) for s in streams for kind in KINDS):
        said = out.stderr.decode("utf-8", "replace").strip().splitlines()
        why = said[-1] if said else "it holds neither picture nor sound"
        raise StreamError(f"{runlayout.name(slots, run.slot)} cannot be read: {why}", "ffmpeg")
    return streams


def op_of(run: Run, kind: str, want: dict, slots: list[Slot]) -> str:
    """What becomes of the run's stream of a kind: "copy", "encode" or "fill"."""
    have = run.stream(kind)
    if have is None:
        op = "fill"
    elif _same(kind, have, want):
        return "copy"
    else:
        op = "encode"
    codec = str(want.get("codec_name") or "")
    if codec not in (runrewrite.VIDEO_ENCODERS if kind == "video" else runrewrite.AUDIO_ENCODERS):
        what = f"is in {have.get('codec_name')}, unlike" if have is not None else \
            f"has no {'picture' if kind == 'video' else 'sound'}, unlike"
        raise StreamError(f"{runlayout.name(slots, run.slot)} {what} the rest of the programme ({codec}), and "
                          "cannot be converted to it.", "ffmpeg")
    return op


def _same(kind: str, have: dict, want: dict) -> bool:
    keys = ("codec_name",) if kind == "video" else ("codec_name", "sample_rate", "channels", "profile")
    return all(str(have.get(k) or "") == str(want.get(k) or "") for k in keys)


def _in_order(run: Run, kinds: tuple) -> bool:
    """Whether the kinds joined come first in the run, in the order the list's first file gives them
    (the concat reader matches streams by their place)."""
    types = [s.get("codec_type") for s in run.streams]
    return all(kind in types and types.index(kind) == n for n, kind in enumerate(kinds))


def _listing(fetcher: Fetcher, track: Track, runs: list[Run], slots: list[Slot]) -> Path:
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
