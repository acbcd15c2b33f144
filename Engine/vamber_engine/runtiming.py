"""Where each run's picture begins and ends on its own clock, read from its MPEG-TS packet headers
without ffmpeg, and where the join puts it: a run's first picture on the programme's frame grid, at its
place in the playlist or, when the run before lasts past that, where that run's last picture ends. A
run's sound moves with its picture. (A run that reorders its pictures deeper than the one before it
would be decoded before that one's last pictures: ffmpeg draws those decoding times together by a tick
each, which leaves the pictures' own times, and what a decoder shows, as they are.)

ffmpeg's concat reader puts a file's earliest timestamp (of any stream) at its place; a run's picture
may start later than its sound, by a different amount in every run, which leaves the pictures off the
grid and lets one run's last pictures meet the next one's first. Runs are placed through the lengths
written in the reader's list; when a run's times cannot be read, all keep their playlist places."""

from __future__ import annotations

import os
from dataclasses import dataclass
from fractions import Fraction
from pathlib import Path
from typing import Optional

from . import runlook

CLOCK = 90000  # MPEG-TS timestamps count this many ticks a second
WRAP = 1 << 33
TAIL = 1 << 19  # bytes read at the end of a run for its last pictures
HEAD_PES = 24  # a run's first pictures read for the earliest one shown


@dataclass
class Times:
    """A run's timestamps in ticks, as in its files."""
    start: int  # the earliest of any stream's first timestamp: what the concat reader puts at the place
    shown: int  # the first picture's presentation time (the earliest of the first ones)
    end: int  # when the last picture shown stops being shown


def read(paths: list[Path], frame: Fraction) -> Optional[Times]:
    """The run's times from its MPEG-TS files in order, or None when they do not show them plainly (no
    picture, no program table, timestamps that wrap within the run)."""
    if not paths:
        return None
    head = _pes_times(_read_head(paths), first_only=True)
    if head is None or not head[0]:
        return None
    video, others, data = head
    tail = _pes_times(_read_tail(paths[-1]), video_pid=video[0][0])
    if tail is None or not tail[0]:
        return None
    shown = min(p for _, p in video[:HEAD_PES])
    start = min([shown] + others)
    if data and start - CLOCK < min(data) < start:  # (timed metadata counts when less than a second before)
        start = min(data)
    end = max(p for _, p in tail[0]) + round(frame * CLOCK)
    if not start <= shown <= end or end - start > WRAP // 2:
        return None  # the run's clock wraps, or the files are not one run
    return Times(start, shown, end)


def lengths(times: list[Optional[Times]], starts: list[float], last_length: float,
            frame: Fraction) -> Optional[list[float]]:
    """The lengths to list for runs with these times whose playlist places are `starts` (seconds), the
    last one's own last; None when a run's times are unknown (the runs keep their playlist places)."""
    if not times or any(t is None for t in times):
        return None
    step = frame * CLOCK
    grid = times[0].shown - times[0].start  # where the first picture is in the file: the grid's origin
    placed = [Fraction(0)]  # where each run's earliest timestamp goes (ticks)
    before = times[0]
    for n in range(1, len(times)):
        t = times[n]
        offset_before = placed[-1] - before.start
        want = grid + Fraction(round(Fraction(starts[n] - starts[0]) * CLOCK / step)) * step
        # Not before the last picture of the run before has been shown.
        floor = before.end + offset_before
        if want < floor:
            want = grid + _ceil((floor - grid) / step) * step
        placed.append(want - (t.shown - t.start))
        before = t
    micro = [round(p * 1_000_000 / CLOCK) for p in placed]
    return [(micro[n + 1] - micro[n]) / 1_000_000 for n in range(len(micro) - 1)] + [last_length]


def _ceil(x: Fraction) -> int:
    return -((-x.numerator) // x.denominator)


def _read_head(paths: list[Path]) -> bytes:
    data = bytearray()
    for path in paths:
        with open(path, "rb") as f:
            data += f.read(runlook.READ_LIMIT - len(data))
        if len(data) >= runlook.READ_LIMIT:
            break
    return bytes(data)


def _read_tail(path: Path) -> bytes:
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        at = max(0, size - TAIL)
        at -= at % runlook.PACKET
        f.seek(at)
        data = f.read()
    # A file that does not start on a packet: find the first sync byte the next ones confirm.
    for skip in range(min(runlook.PACKET, len(data))):
        if all(data[i] == 0x47 for i in range(skip, min(len(data), skip + 5 * runlook.PACKET), runlook.PACKET)):
            return data[skip:]
    return b""


def _pes_times(data: bytes, first_only: bool = False, video_pid: Optional[int] = None):
    """([(pid, pts)] of the picture's PES packets, [first pts of each stream of sound], [first pts of
    each stream of data]) from MPEG-TS data; the picture's PID is found in the program table unless
    given. None when unreadable."""
    pmt_pid, video, sound, data_pids = None, video_pid, set(), set()
    pictures: list[tuple[int, int]] = []
    firsts: dict[int, int] = {}
    data_firsts: dict[int, int] = {}
    for offset in range(0, len(data) - runlook.PACKET + 1, runlook.PACKET):
        packet = data[offset:offset + runlook.PACKET]
        if packet[0] != 0x47:
            return None
        pid = (packet[1] & 0x1F) << 8 | packet[2]
        payload = runlook._payload(packet)
        if payload is None or not packet[1] & 0x40:
            continue
        if video is None and pid == 0 and pmt_pid is None:
            pmt_pid = runlook._first_program(payload)
            continue
        if video is None and pid == pmt_pid:
            table = runlook._program_table(payload)
            if table is None:
                return None
            video = next((p for t, p in table if t in runlook.VIDEO_TYPES), -1)
            sound = {p for t, p in table if t not in runlook.VIDEO_TYPES and t not in runlook.DATA_TYPES}
            data_pids = {p for t, p in table if t in runlook.DATA_TYPES}
            continue
        pts = _timestamps(payload)
        if pts is None:
            continue
        if pid == video:
            pictures.append((pid, pts))
            if first_only and len(pictures) >= HEAD_PES and sound <= firsts.keys():
                break
        elif pid in sound and pid not in firsts:
            firsts[pid] = pts
        elif pid in data_pids and pid not in data_firsts:
            data_firsts[pid] = pts
    if video in (None, -1):
        return None
    return pictures, list(firsts.values()), list(data_firsts.values())


def _timestamps(payload: bytes) -> Optional[int]:
    """The presentation time of a PES header, or None."""
    if len(payload) < 14 or payload[:3] != b"\x00\x00\x01" or not payload[7] >> 6 & 2:
        return None
    return _stamp(payload[9:14])


def _stamp(b: bytes) -> int:
    return ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


def frame_of(stream: Optional[dict]) -> Optional[Fraction]:
    """How long a picture of the stream lasts (seconds), from its frame rate; None when unknown."""
    num, _, den = str((stream or {}).get("r_frame_rate") or "").partition("/")
    if not (num.isdigit() and den.isdigit() and int(num) and int(den)):
        return None
    frame = Fraction(int(den), int(num))
    return frame if Fraction(1, 240) <= frame <= 1 else None


def listed_lengths(paths: list[Optional[list[Path]]], starts: list[float], last_length: float,
                   frame: Optional[Fraction]) -> Optional[list[float]]:
    """The lengths to list for runs whose MPEG-TS files are `paths` (None: not MPEG-TS) and whose playlist
    places are `starts`, each run's picture on the grid of pictures lasting `frame`; None when the runs
    keep their playlist places."""
    if frame is None or any(p is None for p in paths):
        return None
    try:
        times = [read(p, frame) for p in paths]
    except OSError:
        return None
    return lengths(times, starts, last_length, frame)
