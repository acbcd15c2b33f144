"""What a problem report must not carry: credential headers, user info in addresses, secret parameters
and JSON values, and the user's home folder (written "~")."""

from __future__ import annotations

import os
import re
from typing import Callable
from urllib.parse import unquote

MASK = "***"

# Names whose values are credentials: by a telling part of the name (access_token, api_key,
# X-Amz-Signature, client_secret, sessionid, passwd, Proxy-Authorization, ...; not an author or
# an authority) or as the whole of it.
_SECRET_PART = re.compile(r"token|key|sig|auth(?!or(?!i[sz]))|pass|pwd|secret|session|credential|ticket")
_SECRET_WHOLE = frozenset({"sid", "st", "jwt", "hdnts", "policy", "code", "hash", "otp",
                           "cookie", "cookies", "set-cookie"})

_HEADER_NAME = r"(?:proxy-authorization|authorization|set-cookie|cookie)"
# A value runs to the end of its line, or of its escaped line in a printed request (\r\n); in a
# message dump, where the header starts its line, a folded value goes on over the indented lines below.
_VALUE_LINE = r"(?:(?!\\[rn])[^\r\n])*"
_HEADER = re.compile(
    rf"(?im)^(?P<folded>{_HEADER_NAME})[ \t]*:(?P<fvalue>{_VALUE_LINE}(?:\r?\n[ \t]{_VALUE_LINE})*)"
    rf"|(?:(?<![\w-])|(?<=\\[rn]))(?P<name>{_HEADER_NAME})[ \t]*:(?P<value>{_VALUE_LINE})")

# JSON or a printed mapping, quotes escaped or not: "key": "value" or "key": 123.
_PAIR = re.compile(
    r"""(?P<kq>\\?["'])(?P<name>[^"'\\\r\n]{1,200})(?P=kq)\s*:\s*"""
    r"""(?:(?P<vq>\\?["'])(?P<value>(?:(?!(?P=vq))(?:\\.|.))*)(?P=vq)|(?P<number>-?\d[\w.+-]*))""")

# name=value wherever it stands, the name possibly percent-encoded, the value possibly quoted (to its
# closing quote or the end of the line); inside an encoded address (%3Ftoken%3D...) the separators and
# "=" are percent-encoded too.
_PARAMETER = re.compile(
    r"(?i)(?:(?<![\w.\-\[\]%])|(?<=%26)|(?<=%3f)|(?<=%3b)|(?<=%23))"
    r"(?P<name>(?:[\w.\-\[\]]|%(?!2[36]|3[bdf])[0-9a-f]{2})+)"
    r"(?:=(?P<q>[\"'])?(?P<value>(?(q)(?:(?!(?P=q))[^\r\n])*|[^&;#\s\"'<>]*))"
    r"|%3d(?P<encoded>(?:[^&;#\s\"'<>%]|%(?!2[36]|3b))*))")

# scheme://userinfo@host: up to the last "@" before the path, as a password may hold an "@".
_USERINFO = re.compile(r"(?i)\b(?P<scheme>[a-z][a-z0-9+.-]*://)(?P<info>[^/?#\s\"'<>]*)@")


def _is_secret_name(name: str) -> bool:
    name = unquote(name).lower()
    return name in _SECRET_WHOLE or bool(_SECRET_PART.search(name))


def home_folder() -> str:
    home = os.path.expanduser("~").rstrip("/")
    return home if len(home) > 1 else ""


def _sweep(pattern: re.Pattern, text: str, value_group: Callable[[re.Match], str]) -> str:
    """Masks the value of each match whose name is secret. After a match that is not, the search goes
    on from its value, which may hold secret pairs of its own (an address, escaped JSON)."""
    out, pos = [], 0
    while match := pattern.search(text, pos):
        value = value_group(match)
        out.append(text[pos:match.start(value)])
        if _is_secret_name(match.group("name")):
            out.append(MASK if match.group(value) else "")
            pos = match.end(value)
        else:
            pos = match.start(value)
    out.append(text[pos:])
    return "".join(out)


def _header(match: re.Match) -> str:
    name, value = ((match.group("folded"), match.group("fvalue")) if match.group("folded")
                   else (match.group("name"), match.group("value")))
    if not value.strip():
        return match.group(0)
    space = re.match(r"[ \t]*", value).group(0) or " "
    return f"{name}:{space}{MASK}"


def _userinfo(match: re.Match) -> str:
    info = match.group("info")
    if info:
        user, colon, _ = info.partition(":")
        info = f"{user}:{MASK}" if colon else MASK
    return f"{match.group('scheme')}{info}@"


def _home_pattern(home: str) -> re.Pattern:
    """The folder itself, each character as written or percent-encoded, and never a longer name
    beside it (/home/ann2, /home/ann.old)."""
    def char(c):
        encoded = "".join(f"%{b:02x}" for b in c.encode("utf-8"))
        plus = r"|\+" if c == " " else ""
        return f"(?:{re.escape(c)}|(?i:{encoded}){plus})"
    return re.compile("".join(char(c) for c in home) + r"(?![\w-]|\.[\w-])")


def redact(text: str) -> str:
    text = _HEADER.sub(_header, text)
    text = _sweep(_PAIR, text, lambda m: "value" if m.group("vq") else "number")
    text = _USERINFO.sub(_userinfo, text)
    text = _sweep(_PARAMETER, text, lambda m: "value" if m.group("value") is not None else "encoded")
    home = home_folder()
    if home:
        text = _home_pattern(home).sub("~", text)
    return text
