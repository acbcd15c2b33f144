"""What a run's fetched files show of its streams, read in a few kilobytes without ffprobe: for MPEG-TS
the kinds of stream its program table lists, in order, with the sample format of AAC and MPEG audio;
for fragmented MP4 its initialization part. Runs with the same look hold the same streams, so one
ffprobe speaks for all of them. A look is None when the files do not tell (another container, other
audio codecs, nothing found): such a run is probed on its own."""

from __future__ import annotations

import hashlib
from pathlib import Path
from typing import Iterable, Optional

PACKET = 188
READ_LIMIT = 1 << 20  # bytes read at most to find the tables and the first sound of each stream
VIDEO_TYPES = {0x01, 0x02, 0x10, 0x1B, 0x24}  # MPEG-1/2, MPEG-4 part 2, H.264, HEVC
ADTS, MPEG_AUDIO = {0x0F}, {0x03, 0x04}
DATA_TYPES = {0x05, 0x15, 0x86}  # private sections, ID3 metadata, SCTE-35 cues

Look = tuple


def of_mp4(init: Path) -> Optional[Look]:
    """The look of fragmented MP4 read with this initialization part."""
    try:
        return ("mp4", hashlib.sha1(init.read_bytes()).hexdigest())
    except OSError:
        return None


def of_ts(files: Iterable[Path]) -> Optional[Look]:
    """The look of MPEG-TS segments read one after another (the first ones are enough)."""
    data = bytearray()
    for path in files:
        try:
            with open(path, "rb") as f:
                data += f.read(READ_LIMIT - len(data))
        except OSError:
            return None
        found, look = _streams(bytes(data))
        if found or len(data) >= READ_LIMIT:
            return look
    return None


def _streams(data: bytes) -> tuple[bool, Optional[Look]]:
    """(whether the program table and the first frame of every stream of sound are in data, the look:
    (stream type, the sound's format or None) per stream of the first program)."""
    pmt_pid, table, heads = None, None, {}
    sound: set[int] = set()
    for offset in range(0, len(data) - PACKET + 1, PACKET):
        packet = data[offset:offset + PACKET]
        if packet[0] != 0x47:
            return True, None
        pid = (packet[1] & 0x1F) << 8 | packet[2]
        payload = _payload(packet)
        if payload is None or not packet[1] & 0x40:  # only the starts of tables and PES packets
            continue
        if pid == 0 and pmt_pid is None:
            pmt_pid = _first_program(payload)
        elif pid == pmt_pid and table is None:
            table = _program_table(payload)
            if table is None:
                return True, None
            sound = {p for t, p in table if t in ADTS or t in MPEG_AUDIO}
        elif pid in sound and pid not in heads:
            heads[pid] = _audio_format(dict((p, t) for t, p in table)[pid], _pes_data(payload))
        if table is not None and sound <= heads.keys():
            break
    else:
        return False, None
    if any(t not in VIDEO_TYPES | ADTS | MPEG_AUDIO | DATA_TYPES for t, _ in table) or \
            any(heads[p] is None for p in sound):
        return True, None  # another sound codec, or one a private type hides: its format is not read here
    return True, ("ts",) + tuple((t, heads.get(p)) for t, p in table)


def _payload(packet: bytes) -> Optional[bytes]:
    control = packet[3] >> 4 & 3
    if not control & 1:
        return None
    start = 4 + (1 + packet[4] if control & 2 else 0)
    return packet[start:] if start < PACKET else None


def _section(payload: bytes, table_id: int) -> Optional[bytes]:
    start = 1 + payload[0]  # the pointer field
    section = payload[start:]
    if len(section) < 3 or section[0] != table_id:
        return None
    length = (section[1] & 0x0F) << 8 | section[2]
    return section[:3 + length] if 3 + length <= len(section) else None  # a table over several packets: unread


def _first_program(payload: bytes) -> Optional[int]:
    section = _section(payload, 0x00)
    if section is None:
        return None
    for at in range(8, len(section) - 4, 4):
        number = section[at] << 8 | section[at + 1]
        if number:
            return (section[at + 2] & 0x1F) << 8 | section[at + 3]
    return None


def _program_table(payload: bytes) -> Optional[list[tuple[int, int]]]:
    """(stream type, PID) of each stream, in the table's order."""
    section = _section(payload, 0x02)
    if section is None or len(section) < 16:
        return None
    at = 12 + ((section[10] & 0x0F) << 8 | section[11])
    out = []
    while at + 5 <= len(section) - 4:
        kind, pid = section[at], (section[at + 1] & 0x1F) << 8 | section[at + 2]
        out.append((kind, pid))
        at += 5 + ((section[at + 3] & 0x0F) << 8 | section[at + 4])
    return out


def _pes_data(payload: bytes) -> bytes:
    if payload[:3] != b"\x00\x00\x01" or len(payload) < 9:
        return b""
    return payload[9 + payload[8]:]


def _audio_format(kind: int, data: bytes) -> Optional[tuple]:
    """The fields of a first audio frame's header that stay the same in a stream of one format."""
    if len(data) < 4:
        return None
    if kind in ADTS and data[0] == 0xFF and data[1] & 0xF6 == 0xF0:
        # Profile, sampling frequency and channel configuration.
        return ("adts", data[2] & 0xFD, data[3] & 0xC0)
    if kind in MPEG_AUDIO and data[0] == 0xFF and data[1] & 0xE0 == 0xE0:
        # Version and layer, sampling frequency, one channel or two.
        return ("mpeg", data[1] & 0x1E, data[2] & 0x0C, data[3] & 0xC0 == 0xC0)
    return None
