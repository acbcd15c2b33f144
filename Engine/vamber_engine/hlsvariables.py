"""Variables of an HLS playlist (EXT-X-DEFINE): each defined by NAME and VALUE, imported by a media playlist
from the master playlist that named it (IMPORT), or taken from a parameter of the playlist's own address
(QUERYPARAM); a reference "{$name}" is replaced by its value in address lines and in quoted (or
hexadecimal) attribute values, once, from the definition on; a definition's VALUE is such a value too. A reference to a variable not defined
before it makes the playlist unreadable, as it does for players: its addresses would be wrong.
"""

from __future__ import annotations

import re
from typing import Callable, Optional
from urllib.parse import urlsplit

_REFERENCE = re.compile(r"\{\$([A-Za-z0-9_-]+)\}")
_DEFINE = "#EXT-X-DEFINE:"
_QUOTED_ATTR = re.compile(r'([A-Z0-9-]+)="([^"]*)"')
# The attribute values a reference may stand in: quoted strings and hexadecimal sequences.
_VALUES = re.compile(r'"[^"]*"|(?<==)0[xX][^,"]*')


class VariableError(Exception):
    """The playlist's variables cannot be used; str() says why, naming the variable."""


def substituted(text: str, addresses: list[str], imported: Optional[dict[str, str]],
                master: bool) -> tuple[str, dict[str, str]]:
    """(the playlist with its references replaced, its variables). `addresses`: where the playlist was
    asked for and where it was read from (its parameters are looked for in both); `imported`: the variables of
    the master playlist it was named in (None: it was not named in one)."""
    if _DEFINE not in text and "{$" not in text:
        return text, {}
    variables: dict[str, str] = {}

    def replace(part: str) -> str:
        def value(m: re.Match) -> str:
            if m.group(1) not in variables:
                raise VariableError(f'it uses the variable "{m.group(1)}", which it does not define')
            return variables[m.group(1)]
        return _REFERENCE.sub(value, part)

    lines = []
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith(_DEFINE):
            name, value = _definition(stripped[len(_DEFINE):], addresses, imported, master, replace)
            if name in variables:
                raise VariableError(f'it defines the variable "{name}" twice')
            variables[name] = value
        elif stripped.startswith("#EXT") and not stripped.startswith("#EXTINF:"):  # (a title is no attribute)
            line = _VALUES.sub(lambda m: replace(m.group(0)), line)
        elif stripped and not stripped.startswith("#"):
            line = replace(line)
        lines.append(line)
    return "\n".join(lines) + "\n", variables


def _definition(attributes: str, addresses: list[str], imported: Optional[dict[str, str]],
                master: bool, replace: Callable[[str], str]) -> tuple[str, str]:
    a = dict(_QUOTED_ATTR.findall(attributes))
    if "NAME" in a:
        if "VALUE" not in a:
            raise VariableError(f'its variable "{a["NAME"]}" has no value')
        return a["NAME"], replace(a["VALUE"])  # a quoted value like any other: it may use those before it
    if "IMPORT" in a:
        name = a["IMPORT"]
        if master:
            raise VariableError(f'it imports the variable "{name}", which only a media playlist can do')
        if imported is None:
            raise VariableError(f'it imports the variable "{name}" from a master playlist, but it was opened '
                                "on its own")
        if name not in imported:
            raise VariableError(f'it imports the variable "{name}", which its master playlist does not define')
        return name, imported[name]
    if "QUERYPARAM" in a:
        name = a["QUERYPARAM"]
        for address in addresses:
            value = _parameter(address, name)
            if value is not None:
                return name, value
        raise VariableError(f'its variable "{name}" comes from its address, which has no "{name}" parameter')
    raise VariableError("it defines a variable without naming it")


def _parameter(address: str, name: str) -> Optional[str]:
    """The first value of a parameter of the address, as written there (still percent-encoded, as it goes
    back into addresses)."""
    for field in urlsplit(address).query.split("&"):
        key, _, value = field.partition("=")
        if key == name:
            return value
    return None
