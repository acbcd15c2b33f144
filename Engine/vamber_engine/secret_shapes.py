"""Secrets a report must not carry that are known by their shape, whatever name (or none) stands before
them: private key blocks, signed web tokens, keys known by their prefix, an access key id with its secret,
.netrc entries, a cookie file's lines, options that carry a password, and XML elements named as secrets."""

from __future__ import annotations

import re
from typing import Iterator

from .secret_names import MASK, can_be_secret, is_secret_name

Span = tuple[int, int, str]  # start, end, what replaces it

# ---------------------------------------------------------------- private key blocks

_PEM_BEGIN = re.compile(r"-----BEGIN ((?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?)-----")
# A line break as written, or escaped in a JSON string or a printed request.
_BREAKS = re.compile(r"(?:[ \t]*(?:\r?\n|\\r\\n|\\n))+")
_TRAILING_BREAKS = re.compile(r"(?:[ \t]*(?:\r?\n|\\r\\n|\\n))+[ \t]*$")
# A line of a block cut short: base64, or one of its headers (Proc-Type: 4,ENCRYPTED).
_PEM_LINE = re.compile(r"[ \t]*(?:[A-Za-z0-9+/=]+|[A-Za-z-]+:[^\r\n]*)[ \t]*(?:\r?\n|$)")


def _private_keys(text: str) -> Iterator[Span]:
    for m in _PEM_BEGIN.finditer(text):
        start = _BREAKS.match(text, m.end()).end() if _BREAKS.match(text, m.end()) else m.end()
        close = text.find(f"-----END {m.group(1)}-----", start)
        if close >= 0 and not _PEM_BEGIN.search(text, start, close):
            body = text[start:close]
            trailing = _TRAILING_BREAKS.search(body)
            end = start + (trailing.start() if trailing else len(body))
        else:
            # Cut short: the lines of base64 that follow, up to a blank line.
            end = pos = start
            while pos < len(text) and (line := _PEM_LINE.match(text, pos)) and line.end() > pos:
                end = pos + len(line.group(0).rstrip("\r\n"))
                pos = line.end()
        if end > start:
            yield start, end, MASK


# ---------------------------------------------------------------- tokens and keys known by their shape

# A signed web token: a base64url JSON header ("{" is "eyJ"), its claims and a signature, standing alone
# or as a path segment.
_JWT = re.compile(r"(?<![\w-])eyJ[\w-]{8,}\.[\w-]{8,}\.[\w-]*(?:\.[\w-]+){0,2}(?![\w-])")

# Keys known by their prefix (kept, to tell what kind of key it was) and the length and letters after it.
_PREFIXED = [re.compile(rf"(?<![\w-])(?P<prefix>{prefix}){body}(?![\w-])") for prefix, body in (
    (r"AIza", r"[\w-]{35}"),
    (r"gh[pousr]_", r"[A-Za-z0-9]{36,}"),
    (r"github_pat_", r"\w{22,}"),
    (r"[sr]k_(?:live|test)_", r"[A-Za-z0-9]{16,}"),
    (r"sk-", r"(?=[\w-]*\d)[\w-]{20,}"),
    (r"xox[abposr]-", r"[A-Za-z0-9-]{10,}"),
    (r"glpat-", r"[\w-]{20,}"),
    (r"ya29\.", r"[\w-]{20,}"),
    (r"npm_", r"[A-Za-z0-9]{36}"),
    (r"hf_", r"[A-Za-z0-9]{30,}"),
)]

# An access key id, and the secret that goes with it: 40 characters of base64 on its line or the next.
_ACCESS_KEY_ID = re.compile(r"(?<![\w-])(?P<prefix>AKIA|ASIA)[A-Z0-9]{16}(?![\w-])")
_ACCESS_KEY_SECRET = re.compile(
    r"(?<![A-Za-z0-9/+])(?=[A-Za-z0-9/+]*[0-9/+])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=])")
_NEXT_LINE = re.compile(r"[^\r\n]*(?:\r?\n[^\r\n]*)?")


# Where any of them may start, so that a long text is read once.
_CANDIDATE = re.compile(r"(?<![\w-])(?:eyJ|AIza|gh[pousr]_|github_pat_|[sr]k[_-]|xox|glpat-|ya29\.|npm_|hf_|A[KS]IA)")


def _tokens(text: str) -> Iterator[Span]:
    for candidate in _CANDIDATE.finditer(text):
        at = candidate.start()
        if m := _JWT.match(text, at):
            yield m.start(), m.end(), MASK
        elif m := _ACCESS_KEY_ID.match(text, at):
            yield m.start(), m.end(), m.group("prefix") + MASK
            near = _NEXT_LINE.match(text, m.end())
            if secret := _ACCESS_KEY_SECRET.search(text, m.end(), near.end()):
                yield secret.start(), secret.end(), MASK
        elif m := next((m for pattern in _PREFIXED if (m := pattern.match(text, at))), None):
            yield m.start(), m.end(), m.group("prefix") + MASK


# ---------------------------------------------------------------- files and command lines

# A .netrc entry on one line or several: machine HOST (or default), then pairs of a word and its value.
_NETRC = re.compile(r"(?<!\S)(?:machine\s+\S+|default)(?:\s+(?:login|password|account|port|protocol)\s+\S+)+")
_NETRC_SECRET = re.compile(r"(?<!\S)(?:password|account)\s+(?P<value>\S+)")

# A cookie file's line: domain, subdomains, path, secure, expiry, name, value, split by tabs.
_COOKIE_FILE_LINE = re.compile(
    r"(?im)^(?:#HttpOnly_)?[^\t\r\n#][^\t\r\n]*\t(?:TRUE|FALSE)\t[^\t\r\n]*\t(?:TRUE|FALSE)\t-?\d+\t"
    r"[^\t\r\n]*\t(?P<value>[^\t\r\n]*)")

# --name VALUE on a command line, the value possibly quoted; and -pVALUE, a password joined to its option.
_LONG_OPTION = re.compile(
    r"(?<!\S)--(?P<name>[A-Za-z][\w-]*)[ \t]+(?:(?P<q>[\"'])(?P<quoted>[^\"'\r\n]*)(?P=q)|(?P<value>[^\s\"'-]\S*))")
_JOINED_PASSWORD = re.compile(r"(?<!\S)-p(?P<value>[^\s\"'-]\S*)")
# What follows -p in another option's name (-preset, -pix_fmt, -probesize) or a port (-p22).
_NOT_A_PASSWORD = re.compile(r"[a-z][a-z_]*|\d{1,5}")

# <password>…</password>, <ns:Token attr="…">…</ns:Token>.
_ELEMENT = re.compile(
    r"<(?P<ns>(?:[\w.-]+:)?)(?P<name>[^\W\d][\w.-]*)(?:\s[^<>]*)?>(?P<value>[^<]*)</(?P=ns)(?P=name)>")


def _netrc(text: str) -> Iterator[Span]:
    for entry in _NETRC.finditer(text):
        for m in _NETRC_SECRET.finditer(text, entry.start(), entry.end()):
            yield m.start("value"), m.end("value"), MASK


def _cookie_file(text: str) -> Iterator[Span]:
    for m in _COOKIE_FILE_LINE.finditer(text):
        if m.end("value") > m.start("value"):
            yield m.start("value"), m.end("value"), MASK


def _options(text: str) -> Iterator[Span]:
    for m in _LONG_OPTION.finditer(text):
        key = "quoted" if m.group("q") else "value"
        name, value = m.group("name"), m.group(key)
        if value and is_secret_name(name) and can_be_secret(name, value):
            yield m.start(key), m.end(key), MASK
    for m in _JOINED_PASSWORD.finditer(text):
        if not _NOT_A_PASSWORD.fullmatch(m.group("value")):
            yield m.start("value"), m.end("value"), MASK


def _elements(text: str) -> Iterator[Span]:
    for m in _ELEMENT.finditer(text):
        name, value = m.group("name"), m.group("value")
        if value.strip() and is_secret_name(name) and can_be_secret(name, value):
            yield m.start("value"), m.end("value"), MASK


def shape_spans(text: str) -> Iterator[Span]:
    yield from _private_keys(text)
    yield from _tokens(text)
    yield from _netrc(text)
    yield from _cookie_file(text)
    yield from _options(text)
    yield from _elements(text)
