"""What a problem report must not carry, found by rule rather than by list: the value of any header,
parameter or key whose name speaks of a secret (where the value can be one), the user info of an address,
what follows a path segment that names a secret or the word Bearer or Basic, secrets known by their shape
(secret_shapes.py), and the user's home folder (written "~").

Each is looked for in the text as written (its compatibility forms, such as full-width letters and colons,
read as their plain letters) and again after undoing one and two layers of escaping (percent and JSON
escapes together), so that an address carried inside another one, or inside a JSON string, is masked
where it is written, its escapes and letters left as they were."""

from __future__ import annotations

import os
import re
import unicodedata
from bisect import bisect_right
from typing import Iterator, Optional

from .secret_names import MASK, PARAMETER_NAMES, WORDS as _WORDS, can_be_secret
from .secret_names import is_secret_name as _is_secret_name
from .secret_shapes import shape_spans

# ---------------------------------------------------------------- the forms a secret is written in

Span = tuple[int, int, str]  # start, end, what replaces it

# A value runs to the end of its line, or of its escaped line in a printed request (\r\n); after a name
# at the very start of a line (a header of a message dump), a folded value goes on over the indented
# lines below.
_VALUE_LINE = r"(?:(?!\\[rn])[^\r\n])*"
_LINE_NAME = r"-{0,2}[^\W\d][\w.\-\[\]]*"
_LINE = re.compile(
    rf"(?m)^(?P<fname>{_LINE_NAME})(?P<fsep>[ \t]*:(?!:)|[ \t]+=|[ \t]*=(?=[ \t]))"
    rf"(?P<fvalue>{_VALUE_LINE}(?:\r?\n[ \t]{_VALUE_LINE})*)"
    rf"|(?:(?<=[\s{{(\[,;>|*#\"'])|(?<=\\[rnt]))(?P<name>{_LINE_NAME})(?P<sep>[ \t]*:(?!:)|[ \t]+=|[ \t]*=(?=[ \t]))"
    rf"(?P<value>{_VALUE_LINE})")

# name=value wherever it stands (a query, a form, a command line), the value possibly quoted (to its
# closing quote or the end of the line).
_PARAMETER = re.compile(r"(?<![\w.\-\[\]%])(?P<name>[\w.\-\[\]]+)=")
_PARAMETER_VALUE = re.compile(r"(?P<q>[\"'])(?P<quoted>(?:(?!(?P=q))[^\r\n])*)|(?P<value>[^&;#\s\"'<>]*)")

# JSON or a printed mapping, quotes escaped or not: "key": "value", "key": 123, "key": [...] or {...}.
_PAIR = re.compile(
    r"""(?P<kq>\\?["'])(?P<name>[^"'\\\r\n]{1,200})(?P=kq)\s*:\s*"""
    r"""(?:(?P<vq>\\?["'])(?P<value>(?:(?!(?P=vq))(?:\\.|[^\\\n]))*)(?P=vq)|(?P<number>-?\d[\w.+-]*)|(?P<open>[\[{]))""")
_NUMBER = re.compile(r"-?\d[\w.+-]*")

# [scheme:]//userinfo@host: up to the last "@" before the path, as a password may hold an "@".
_USERINFO = re.compile(r"(?i)(?:\b[a-z][a-z0-9+.-]*:|(?<![\w:/]))//(?P<info>[^/?#\s\"'<>]*)@")

# The path of an address, whose segment after one that names a secret is masked (/token/SECRET/).
_ADDRESS_PATH = re.compile(r"(?i)(?:\b[a-z][a-z0-9+.-]*:)?//[^/?#\s\"'<>]+(?P<path>/[^?#\s\"'<>]*)")
_SEGMENT_NAME = re.compile(r"[\w.\-]+")

# A credential after its scheme's word, on its line or the next (in a trace, after its "> "). The value
# must look like one (a digit, an inner capital or base64's punctuation), so that "basic usage" or "a
# bearer token" stays as written.
_SCHEME_VALUE = re.compile(
    r"(?i)\b(?:bearer|basic)(?:[ \t]+|[ \t]*(?:\r?\n|\\r\\n|\\n)(?:[<>][ \t])?[ \t]*)"
    r"(?P<value>[A-Za-z0-9+/._~-]+=*)(?![\w+/=.~-])")


def _credential_like(value: str) -> bool:
    return (len(value) >= 20 or any(c.isdigit() or c in "+/=._~" for c in value)
            or any(c.isupper() for c in value[1:]))


def _line_values(text: str) -> Iterator[Span]:
    for m in _LINE.finditer(text):
        folded = m.group("fname") is not None
        name, sep, key = (m.group("fname"), m.group("fsep"), "fvalue") if folded else \
            (m.group("name"), m.group("sep"), "value")
        value = m.group(key)
        if not value.strip() or not _is_secret_name(name) or not can_be_secret(name, value):
            continue
        pad = re.match(r"[ \t]*", value).group(0)
        if not pad and sep.endswith(":"):
            pad = " "
        yield m.start(key), m.end(key), pad + MASK


def _in_path(text: str, at: int) -> bool:
    """Whether a name=value at `at` stands in a path segment (/exp=1~hmac=SECRET/v.mp4), not in a query."""
    low = max(0, at - 2000)
    start = max([text.rfind(c, low, at) for c in " \t\r\n\"'<>()"] + [low - 1])
    before = text[start + 1:at]
    return "/" in before and not any(c in before for c in "?#&")


def _parameters(text: str) -> Iterator[Span]:
    # After a name that is not secret the search goes on in its value, which may hold pairs of its own
    # (an address, a token's fields).
    pos = 0
    while m := _PARAMETER.search(text, pos):
        pos = m.end()
        name = m.group("name")
        if not _is_secret_name(name) and name.lower() not in PARAMETER_NAMES:
            continue
        v = _PARAMETER_VALUE.match(text, pos)
        key = "quoted" if v.group("q") else "value"
        start, end = v.span(key)
        if key == "value" and _in_path(text, m.start()):
            cut = text.find("/", start, end)
            end = end if cut < 0 else cut
        if not can_be_secret(name, text[start:end]):
            pos = start
            continue
        if end > start:
            yield start, end, MASK
        pos = v.end(key)


def _after_separator(text: str, at: int) -> bool:
    """Whether what stands before `at`, spaces aside, opens a value in JSON ([ , :)."""
    at -= 1
    while at >= 0 and text[at].isspace():
        at -= 1
    return at >= 0 and text[at] in "[,:"


def _container(text: str, at: int, quote: str) -> tuple[list[tuple[int, int]], int]:
    """The values (not the keys) of the JSON array or object opening at `at`, and where it ends."""
    string = re.compile(rf"{re.escape(quote)}((?:(?!{re.escape(quote)})(?:\\.|[^\\\n]))*){re.escape(quote)}")
    values, depth, pos = [], 0, at
    while pos < len(text):
        c = text[pos]
        if text.startswith(quote, pos) and (m := string.match(text, pos)):
            if not re.match(r"\s*:", text[m.end():m.end() + 20]) and m.end(1) > m.start(1):
                values.append(m.span(1))
            pos = m.end()
            continue
        if c in "[{":
            depth += 1
        elif c in "]}":
            depth -= 1
            if depth == 0:
                return values, pos + 1
        elif c in "-0123456789" and (m := _NUMBER.match(text, pos)) and _after_separator(text, pos):
            values.append(m.span())
            pos = m.end()
            continue
        pos += 1
    return values, pos


def _pairs(text: str) -> Iterator[Span]:
    pos = 0
    while m := _PAIR.search(text, pos):
        secret = _is_secret_name(m.group("name"))
        if m.group("open"):
            if secret:
                values, pos = _container(text, m.start("open"), m.group("kq"))
                for start, end in values:
                    yield start, end, MASK
            else:
                pos = m.end("open")
            continue
        key = "value" if m.group("vq") else "number"
        if secret and can_be_secret(m.group("name"), m.group(key)):
            if m.end(key) > m.start(key):
                yield m.start(key), m.end(key), MASK
            pos = m.end(key)
        else:
            pos = m.start(key)


def _userinfo(text: str) -> Iterator[Span]:
    for m in _USERINFO.finditer(text):
        info = m.group("info")
        if not info:
            continue
        colon = info.find(":")
        # A password after the user's name, or a user name standing alone (a token).
        start = m.start("info") + colon + 1 if colon >= 0 else m.start("info")
        if m.end("info") > start:
            yield start, m.end("info"), MASK


def _names_a_secret(segment: str) -> bool:
    """A segment of one or two words (token, api-key, sessionid), not a title's words (a-token-of-thanks)."""
    return bool(_SEGMENT_NAME.fullmatch(segment)) and len(_WORDS.findall(segment)) <= 2 and _is_secret_name(segment)


def _path_segments(text: str) -> Iterator[Span]:
    for m in _ADDRESS_PATH.finditer(text):
        at = m.start("path") + 1
        segments = m.group("path")[1:].split("/")
        masked = False
        for segment, following in zip(segments, segments[1:]):
            after = at + len(segment) + 1
            # A masked segment names nothing, whatever it holds.
            masked = not masked and bool(following) and _names_a_secret(segment) \
                and can_be_secret(segment, following)
            if masked:
                yield after, after + len(following), MASK
            at = after


def _scheme_values(text: str) -> Iterator[Span]:
    for m in _SCHEME_VALUE.finditer(text):
        if _credential_like(m.group("value")):
            yield m.start("value"), m.end("value"), MASK


def home_folder() -> str:
    home = os.path.expanduser("~").rstrip("/")
    return home if len(home) > 1 else ""


def _home_pattern(home: str) -> re.Pattern:
    """The folder itself, its separators doubled or with "./" between them, a space also written "+",
    and never a longer name beside it (/home/ann2, /home/ann.old)."""
    def part(name):
        return "".join(r"(?: |\+)" if c == " " else re.escape(c) for c in name)
    return re.compile(r"/(?!/)" + r"/+".join(r"(?:\./+)*" + part(name) for name in home.strip("/").split("/"))
                      + r"(?![\w-]|\.[\w-])")


def _home(text: str, pattern: Optional[re.Pattern]) -> Iterator[Span]:
    if pattern is not None:
        for m in pattern.finditer(text):
            yield m.start(), m.end(), "~"


# ---------------------------------------------------------------- escapes undone, spans kept

_ESCAPE = re.compile(r"(?:%[0-9A-Fa-f]{2})+|\\u[0-9A-Fa-f]{4}|\\[/\"\\'nrt]")
_SIMPLE = {"n": "\n", "r": "\r", "t": "\t"}


def _utf8_length(lead: int) -> int:
    return 1 if lead < 0x80 else 2 if 0xC2 <= lead < 0xE0 else 3 if 0xE0 <= lead < 0xF0 else \
        4 if 0xF0 <= lead < 0xF5 else 0


class _View:
    """A text with one layer of escapes undone, which tells for each of its characters where it was
    written in the text below it."""

    def __init__(self, text: str):
        out: list[str] = []
        self.marks: list[tuple[int, int, int]] = []  # (index here, start and end below) of each escape undone
        size, pos = 0, 0
        for m in _ESCAPE.finditer(text):
            out.append(text[pos:m.start()])
            size += m.start() - pos
            pos = m.start()
            escape = m.group(0)
            if escape[0] == "%":
                data = bytes.fromhex(escape.replace("%", ""))
                i = 0
                while i < len(data):
                    n = _utf8_length(data[i])
                    try:
                        char = data[i:i + n].decode("utf-8") if n else None
                    except UnicodeDecodeError:
                        char = None
                    if char is None:  # not text: left as written
                        out.append(text[pos:pos + 3])
                        size, pos, i = size + 3, pos + 3, i + 1
                        continue
                    self.marks.append((size, pos, pos + 3 * n))
                    out.append(char)
                    size, pos, i = size + 1, pos + 3 * n, i + n
                continue
            char = chr(int(escape[2:], 16)) if escape[1] == "u" else _SIMPLE.get(escape[1], escape[1])
            self.marks.append((size, pos, m.end()))
            out.append(char)
            size, pos = size + 1, m.end()
        out.append(text[pos:])
        self.text = "".join(out)
        self._starts = [mark[0] for mark in self.marks]

    def _below(self, i: int) -> tuple[int, int]:
        k = bisect_right(self._starts, i) - 1
        if k < 0:
            return i, i + 1
        here, start, end = self.marks[k]
        if here == i:
            return start, end
        return end + (i - here - 1), end + (i - here)

    def below(self, start: int, end: int) -> tuple[int, int]:
        return self._below(start)[0], self._below(end - 1)[1]


class _Folded:
    """A text with its compatibility forms undone (full-width letters and colons, ligatures), which tells
    for each of its characters which one it came from, so that a name is read as it reads while its value
    is masked as it was written."""

    def __init__(self, text: str):
        self.changed = not text.isascii() and not unicodedata.is_normalized("NFKC", text)
        self.text = text
        if not self.changed:
            return
        out: list[str] = []
        self.marks: list[tuple[int, int, int]] = []  # (index here, end here, index below) of each char folded
        size, pos = 0, 0
        for m in _NOT_ASCII.finditer(text):
            folded = unicodedata.normalize("NFKC", m.group(0))
            if folded == m.group(0):
                continue
            out.append(text[pos:m.start()])
            size += m.start() - pos
            self.marks.append((size, size + len(folded), m.start()))
            out.append(folded)
            size, pos = size + len(folded), m.end()
        out.append(text[pos:])
        self.text = "".join(out)
        self._starts = [mark[0] for mark in self.marks]

    def _below(self, i: int) -> tuple[int, int]:
        k = bisect_right(self._starts, i) - 1
        if k < 0:
            return i, i + 1
        here, end, below = self.marks[k]
        if i < end:
            return below, below + 1
        return below + 1 + (i - end), below + 2 + (i - end)

    def below(self, start: int, end: int) -> tuple[int, int]:
        return self._below(start)[0], self._below(end - 1)[1]


_NOT_ASCII = re.compile(r"[^\x00-\x7f]")


def _spans(text: str, home: Optional[re.Pattern]) -> Iterator[Span]:
    yield from _line_values(text)
    yield from _pairs(text)
    yield from _parameters(text)
    yield from _userinfo(text)
    yield from _path_segments(text)
    yield from _scheme_values(text)
    yield from _home(text, home)
    # Last, so that where a span of the same reach is found by name the whole of it is masked.
    yield from shape_spans(text)


def redact(text: str) -> str:
    home = home_folder()
    pattern = _home_pattern(home) if home else None
    views: list = []
    first = _Folded(text)
    # Folded, the text is read in its folded form alone (a home folder is written as it is spelt).
    found = list(_home(text, pattern)) if first.changed else list(_spans(text, pattern))
    below = text
    for step in ("fold", "unescape", "fold", "unescape", "fold"):
        if step == "fold":
            view = first if not views else _Folded(below)
            if not view.changed:
                continue
        else:
            if "%" not in below and "\\" not in below:
                break
            view = _View(below)
            if not view.marks:
                break
        views.append(view)
        for start, end, replacement in _spans(view.text, pattern):
            if end <= start:
                continue
            for under in reversed(views):
                start, end = under.below(start, end)
            found.append((start, end, replacement))
        below = view.text
    # Overlapping spans become one, replaced as the first of them says.
    out, pos = [], 0
    for start, end, replacement in sorted(found, key=lambda s: (s[0], -s[1])):
        if end <= start:
            continue
        if start < pos:
            if end > pos:
                pos = end
            continue
        out.append(text[pos:start])
        out.append(replacement)
        pos = end
    out.append(text[pos:])
    return "".join(out)
