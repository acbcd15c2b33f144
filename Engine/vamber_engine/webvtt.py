"""WebVTT read as browsers read it (the W3C WebVTT parser): lines end at CRLF, LF or CR only; NUL
becomes U+FFFD; a line holding "-->" starts a new cue even without a blank line before it; a timestamp
is taken only in its exact shape (minutes and seconds of two digits, a fraction of three).

Times are whole milliseconds, so nothing is lost to rounding.
"""

from __future__ import annotations

import html
import re
from dataclasses import dataclass
from typing import Optional

_DIGITS = "0123456789"
_BLANKS = " \t\n\f\r"  # what the timing line may hold around its parts
_TAG = re.compile(r"<[^>]*>?")  # a tag runs to its ">", or to the end of the text when it has none
_LINE_END = re.compile(r"\r\n|\r|\n")


@dataclass(frozen=True)
class Cue:
    id: str
    start_ms: int
    end_ms: int
    settings: str
    text: str  # the cue's lines joined by "\n", tags and character references as written


@dataclass(frozen=True)
class Timing:
    start_ms: int
    end_ms: int
    start: tuple[int, int]  # where each timestamp is in the line, [begin, end)
    end: tuple[int, int]
    settings: str


def normalized(text: str) -> str:
    """The text as the parser sees it: a leading byte-order mark dropped, NUL as U+FFFD, every line ended by LF."""
    return _LINE_END.sub("\n", text.removeprefix("\ufeff").replace("\0", "\ufffd"))


def split_lines(text: str) -> list[str]:
    """The lines of a text, split at CRLF, LF and CR only (not at form feeds or U+2028 as
    str.splitlines would); a last line ended by its terminator is followed by no empty one."""
    lines = _LINE_END.split(text)
    return lines[:-1] if len(lines) > 1 and lines[-1] == "" else lines


def is_webvtt(text: str) -> bool:
    """Whether the text opens with the signature: "WEBVTT" alone, or followed by a space, tab or line end."""
    text = text.removeprefix("\ufeff")
    return text.startswith("WEBVTT") and (len(text) == 6 or text[6] in " \t\n\r")


def _timestamp(line: str, at: int) -> Optional[tuple[int, int]]:
    """(milliseconds, position after it) of the timestamp at `at`: [hh…:]mm:ss.ttt, the hours of any
    number of digits, taken as hours too when the first field is not two digits or is above 59."""
    def digits(i: int) -> tuple[str, int]:
        j = i
        while j < len(line) and line[j] in _DIGITS:
            j += 1
        return line[i:j], j

    first, at = digits(at)
    if not first:
        return None
    hours = len(first) != 2 or int(first) > 59
    if not line.startswith(":", at):
        return None
    second, at = digits(at + 1)
    if len(second) != 2:
        return None
    if hours or line.startswith(":", at):
        if not line.startswith(":", at):
            return None
        third, at = digits(at + 1)
        if len(third) != 2:
            return None
        h, m, s = int(first), int(second), int(third)
    else:
        h, m, s = 0, int(first), int(second)
    if not line.startswith(".", at):
        return None
    fraction, at = digits(at + 1)
    if len(fraction) != 3 or m > 59 or s > 59:
        return None
    return ((h * 60 + m) * 60 + s) * 1000 + int(fraction), at


def _skip_blanks(line: str, at: int) -> int:
    while at < len(line) and line[at] in _BLANKS:
        at += 1
    return at


def timing(line: str) -> Optional[Timing]:
    """The cue timings of a line ("start --> end settings"), or None when they are not both timestamps."""
    begin = _skip_blanks(line, 0)
    start = _timestamp(line, begin)
    if start is None:
        return None
    at = _skip_blanks(line, start[1])
    if not line.startswith("-->", at):
        return None
    second = _skip_blanks(line, at + 3)
    end = _timestamp(line, second)
    if end is None:
        return None
    return Timing(start[0], end[0], (begin, start[1]), (second, end[1]), line[end[1]:])


def timestamp(text: str) -> Optional[int]:
    """Milliseconds of a text that is one timestamp and nothing else."""
    found = _timestamp(text, 0)
    return found[0] if found is not None and found[1] == len(text) else None


def header_end(lines: list[str]) -> int:
    """How many lines the header takes (the signature line included): it ends at a blank line, or
    before a line holding "-->", which is a cue's."""
    n = 1
    while n < len(lines) and lines[n] and "-->" not in lines[n]:
        n += 1
    return n


def parse(text: str) -> Optional[list[Cue]]:
    """The cues of a WebVTT document in the order written; None when it lacks the signature."""
    text = normalized(text)
    if not is_webvtt(text):
        return None
    lines = text.split("\n")
    at = header_end(lines)
    cues: list[Cue] = []
    while at < len(lines):
        if not lines[at]:
            at += 1
            continue
        at, cue = _block(lines, at)
        if cue is not None:
            cues.append(cue)
    return cues


def _block(lines: list[str], at: int) -> tuple[int, Optional[Cue]]:
    """(where the next block starts, the cue) of the block at `at`. A line with an arrow is the cue's
    timing only as the block's first line, or its second after an identifier; anywhere else it
    starts the next block. A block whose timing does not read is no cue (a note, a style, garbage)."""
    buffer: list[str] = []
    found: Optional[Timing] = None
    cue_id = ""
    arrow = False
    count = 0
    previous = at
    while at < len(lines):
        line = lines[at]
        at += 1
        count += 1
        if "-->" in line:
            if count == 1 or (count == 2 and not arrow):
                arrow = True
                previous = at
                found = timing(line)
                if found is not None:
                    cue_id, buffer = "\n".join(buffer), []
            else:
                at = previous
                break
        elif not line:
            break
        else:
            buffer.append(line)
            previous = at
    if found is None:
        return at, None
    return at, Cue(cue_id, found.start_ms, found.end_ms, found.settings, "\n".join(buffer))


def plain(text: str) -> str:
    """A cue's text as it reads: tags (<i>, <c.x>, <00:00:01.000>) left out, character references resolved."""
    return html.unescape(_TAG.sub("", text))
