"""Whether a fetched segment is what its playlist promised: MPEG-TS packets, an MP4 box, WebM,
packed audio (ID3, ADTS, MPEG audio, AC-3), WebVTT or XML. A server that answers an error page with
200, or a key that does not fit, is caught here before the segment is kept. Encrypted segments
(AES-128, CBC) are looked at through their first blocks and their padding.
"""

from __future__ import annotations

import struct
from pathlib import Path
from typing import Optional

from . import aes128
from .aes128 import Aes128

# What a segment can be, by the words a message uses for it.
KIND_WORDS = {"ts": "MPEG-TS", "box": "MP4", "webm": "WebM", "audio": "packed audio", "vtt": "WebVTT",
              "xml": "XML (TTML)"}
MEDIA = frozenset({"ts", "box", "webm", "audio"})
_BOXES = {b"ftyp", b"styp", b"moov", b"moof", b"mdat", b"sidx", b"ssix", b"emsg", b"prft", b"free", b"skip",
          b"meta", b"uuid", b"pdin", b"mfra", b"wide"}
_EBML = {b"\x1a\x45\xdf\xa3", b"\x1f\x43\xb6\x75", b"\x1c\x53\xbb\x6b", b"\x12\x54\xc3\x67"}
HEAD = 192  # enough for two MPEG-TS sync bytes (188 apart)


class BadBody(Exception):
    """The body is not what was promised; str() says what it is instead."""


class Undecryptable(BadBody):
    """An encrypted body that the key does not turn into what was promised."""


def kind_of(head: bytes, size: int) -> Optional[str]:
    """The kind of media or text the first bytes show (None: none of them)."""
    if head[:1] == b"\x47" and size >= 188 and (len(head) <= 188 or head[188:189] == b"\x47"):
        return "ts"
    if len(head) >= 8 and head[4:8] in _BOXES:
        box = struct.unpack(">I", head[:4])[0]
        if box in (0, 1) or 8 <= box <= size:
            return "box"
    if head[:4] in _EBML:
        return "webm"
    if head[:3] == b"ID3" and len(head) > 3 and head[3] < 5:
        return "audio"
    if len(head) > 1 and (head[0] == 0xFF and head[1] & 0xE0 == 0xE0 or head[:2] == b"\x0b\x77"):
        return "audio"
    text = head.lstrip(b"\xef\xbb\xbf")
    if text.startswith(b"WEBVTT"):
        return "vtt"
    text = text.lstrip()
    if text[:5] == b"<?xml" or text[:3] == b"<tt":
        return "xml"
    return None


def clear_init(data: bytes, key: bytes, iv: bytes) -> bytes:
    """An initialization section under a key, decrypted with it and its IV; one that came clear (some
    packagers write the key before a map they leave unencrypted) as it is. Raises Undecryptable when it
    is neither MP4 nor MPEG-TS either way."""
    try:
        plain = aes128.decrypt_cbc(key, iv, data)
    except ValueError:
        plain = b""
    for body in (plain, data):
        if kind_of(body[:HEAD], len(body)) in ("box", "ts"):
            return body
    raise Undecryptable("it does not decrypt into MP4 or MPEG-TS")


def _looks_like_page(head: bytes) -> bool:
    text = head.lstrip(b"\xef\xbb\xbf").lstrip().lower()
    return text.startswith((b"<!doctype html", b"<html", b"<head", b"<body", b"{", b"[")) or \
        (text.startswith(b"<") and b"<html" in head.lower())


def _is_text(head: bytes) -> bool:
    """Whether the first bytes read as UTF-8 text (64 random bytes practically never do)."""
    sample = head[:64]
    try:
        text = sample.decode("utf-8")
    except UnicodeDecodeError as err:
        if err.start < len(sample) - 3:  # not merely a character cut off at the end
            return False
        text = sample[:err.start].decode("utf-8")
    text = text.lstrip("\ufeff")
    return bool(text) and all(c.isprintable() or c in "\t\n\r" for c in text)


def describe(head: bytes, content_type: str) -> str:
    """What a body that is not what was promised seems to be, in words."""
    ctype = f" ({content_type})" if content_type else ""
    if _looks_like_page(head) or content_type in ("text/html", "application/xhtml+xml"):
        return f"the server sent a web page{ctype}"
    if _is_text(head):
        return f"the server sent text{ctype}"
    kind = kind_of(head, 1 << 62)
    if kind is not None:
        return f"the server sent {KIND_WORDS[kind]}{ctype}"
    return f"the server sent data of an unknown kind{ctype}"


def check(path: Path, kinds: frozenset, content_type: str = "", key: Optional[bytes] = None,
          iv: Optional[bytes] = None) -> None:
    """Raises BadBody when the file at path is not one of kinds, Undecryptable when it is encrypted
    (key and iv given) and does not decrypt into one of them."""
    size = path.stat().st_size
    words = " or ".join(KIND_WORDS[k] for k in sorted(kinds))
    if size == 0:
        raise BadBody(f"the server sent nothing where {words} was expected")
    with open(path, "rb") as f:
        head = f.read(HEAD)
        if key is not None:
            # Ciphertext is never all text; a page's first byte alone ("<", "{") says nothing here.
            if size % 16 or _is_text(head):
                raise BadBody(f"{describe(head, content_type)} where encrypted {words} was expected")
            f.seek(max(0, size - 32))
            tail = f.read(32)
    if key is None:
        if kind_of(head, size) not in kinds:
            raise BadBody(f"{describe(head, content_type)} where {words} was expected")
        return
    aes = Aes128(key)
    previous, plain = iv or bytes(16), b""
    for at in range(0, len(head) - len(head) % 16, 16):
        plain += aes.decrypt_cbc_block(head[at:at + 16], previous)
        previous = head[at:at + 16]
    last = aes.decrypt_cbc_block(tail[-16:], tail[:16] if len(tail) == 32 else iv or bytes(16))
    pad = last[-1]
    padded = 1 <= pad <= 16 and last[-pad:] == bytes([pad]) * pad
    if not padded or kind_of(plain[:size - pad], size - pad) not in kinds:
        raise Undecryptable(f"it does not decrypt into {words}")
