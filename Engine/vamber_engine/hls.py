"""The HLS reader (RFC 8216): master and media playlists read into the stream model (`streammodel`)."""

from __future__ import annotations

import math
import re
from typing import Optional
from urllib.parse import urljoin

from .hlsvariables import VariableError, substituted
from .streammodel import (AUDIO_CODECS, DRM_MESSAGE, IFRAMES_MESSAGE, Key, Manifest, ManifestError, Rendition,
                          Segment, SegmentList, list_items)

_ATTR = re.compile(r'([A-Z0-9-]+)=("[^"]*"|[^,]*)')


def _attrs(text: str) -> dict[str, str]:
    """An attribute list, read as players read it: spaces around its commas do not matter."""
    return {k: v[1:-1] if v.startswith('"') else v.strip() for k, v in _ATTR.findall(text)}



def is_hls(text: str) -> bool:
    return text.lstrip("\ufeff \r\n\t").startswith("#EXTM3U")


def is_hls_master(text: str) -> bool:
    return "#EXT-X-STREAM-INF" in text


def _protected(attrs: dict[str, str]) -> bool:
    method = attrs.get("METHOD", "NONE").upper()
    keyformat = attrs.get("KEYFORMAT", "identity").lower()
    return method not in ("NONE", "AES-128") or keyformat != "identity"


def parse_hls_master(text: str, base: str, asked: str = "") -> Manifest:
    """The master playlist read from base (asked for at `asked`, when that differs)."""
    try:
        text, variables = substituted(text, [base, asked], None, True)
    except VariableError as err:
        raise ManifestError(f"The stream's master playlist cannot be read: {err}.", "variable") from err
    manifest = Manifest("hls", base, variables=variables)
    pending: Optional[dict[str, str]] = None
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line.startswith("#EXT-X-STREAM-INF:"):
            pending = _attrs(line.split(":", 1)[1])
        elif line.startswith("#EXT-X-MEDIA:"):
            a = _attrs(line.split(":", 1)[1])
            kind = {"AUDIO": "audio", "SUBTITLES": "subtitle"}.get(a.get("TYPE", "").upper())
            if kind is None:
                continue
            described = "public.accessibility.describes-video" in list_items(a.get("CHARACTERISTICS", ""))
            r = Rendition(kind, urljoin(base, a["URI"]) if a.get("URI") else "", language=a.get("LANGUAGE", ""),
                          name=a.get("NAME", ""), default=a.get("DEFAULT", "").upper() == "YES",
                          forced=a.get("FORCED", "").upper() == "YES", group=a.get("GROUP-ID", ""),
                          role="description" if described and kind == "audio" else "")
            (manifest.audios if kind == "audio" else manifest.subtitles).append(r)
        elif line.startswith("#EXT-X-SESSION-KEY:"):
            if _protected(_attrs(line.split(":", 1)[1])):
                manifest.drm = True
        elif line.startswith("#"):
            continue
        elif pending is not None:
            width = height = 0
            m = re.fullmatch(r"(\d+)x(\d+)", pending.get("RESOLUTION", ""))
            if m:
                width, height = int(m.group(1)), int(m.group(2))
            bandwidth = int(pending.get("BANDWIDTH", "0") or 0) if pending.get("BANDWIDTH", "").isdigit() else 0
            manifest.videos.append(Rendition("video", urljoin(base, line), width, height, bandwidth,
                                             pending.get("CODECS", ""), audio_group=pending.get("AUDIO", "")))
            pending = None
    # Variants that only carry sound (no resolution, audio codecs only) are audio renditions.
    for r in list(manifest.videos):
        if not r.height and list_items(r.codecs) and all(c.startswith(AUDIO_CODECS) for c in list_items(r.codecs)):
            manifest.videos.remove(r)
            manifest.audios.append(Rendition("audio", r.uri, bandwidth=r.bandwidth, codecs=r.codecs))
    return manifest



def parse_hls_media(text: str, base: str, imported: Optional[dict[str, str]] = None, asked: str = "") -> SegmentList:
    """The media playlist read from base (asked for at `asked`, when that differs); `imported`: the
    variables of the master playlist that named it (None: it was opened on its own)."""
    try:
        text, _ = substituted(text, [base, asked], imported, False)
    except VariableError as err:
        raise ManifestError(f"The stream's playlist cannot be read: {err}.", "variable") from err
    try:
        return _parse_hls_media(text, base)
    except ValueError as err:
        raise ManifestError(f"The stream's playlist cannot be read: {err}.") from err


def _parse_hls_media(text: str, base: str) -> SegmentList:
    out = SegmentList(ended=False)
    duration = 0.0
    sequence = 0
    key: Optional[Key] = None
    init: Optional[Segment] = None
    byterange: Optional[tuple[int, int]] = None
    next_offset = 0
    part = 0
    discontinuity = gap = False
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line.startswith("#EXT-X-MEDIA-SEQUENCE:"):
            sequence = int(line.split(":", 1)[1].strip() or 0)
        elif line.startswith("#EXTINF:"):
            try:
                duration = float(line.split(":", 1)[1].split(",", 1)[0])
            except ValueError:
                duration = 0.0
            duration = duration if math.isfinite(duration) and duration > 0 else 0.0
        elif line.startswith("#EXT-X-BYTERANGE:"):
            length, _, offset = line.split(":", 1)[1].partition("@")
            start = int(offset) if offset else next_offset
            byterange = (start, int(length))
            next_offset = start + int(length)
        elif line.startswith("#EXT-X-KEY:"):
            a = _attrs(line.split(":", 1)[1])
            if _protected(a):
                raise ManifestError(DRM_MESSAGE, "drm")
            if a.get("METHOD", "NONE").upper() == "NONE":
                key = None
            else:
                iv = None
                if a.get("IV"):
                    try:
                        iv = bytes.fromhex(a["IV"][2:] if a["IV"].lower().startswith("0x") else a["IV"]).rjust(16, b"\0")
                    except ValueError:
                        raise ManifestError("The stream names an encryption key it cannot use.", "key")
                if not a.get("URI"):
                    raise ManifestError("The stream is encrypted but names no key.", "key")
                key = Key("AES-128", urljoin(base, a["URI"]), iv)
        elif line.startswith("#EXT-X-MAP:"):
            a = _attrs(line.split(":", 1)[1])
            rng = None
            if a.get("BYTERANGE"):
                length, _, offset = a["BYTERANGE"].partition("@")
                rng = (int(offset or 0), int(length))
            changed = init is not None and (init.uri, init.byterange) != (urljoin(base, a.get("URI", "")), rng)
            init = Segment(urljoin(base, a.get("URI", "")), byterange=rng)
            if out.init is None:
                out.init = init
            if changed and out.segments and not discontinuity:
                discontinuity = True  # a new initialization part starts a new run, marked or not
        elif line.startswith("#EXT-X-DISCONTINUITY") and not line.startswith("#EXT-X-DISCONTINUITY-"):
            discontinuity = True
        elif line.startswith("#EXT-X-GAP"):
            gap = True
        elif line == "#EXT-X-I-FRAMES-ONLY":
            raise ManifestError(IFRAMES_MESSAGE, "iframes")
        elif line.startswith("#EXT-X-ENDLIST"):
            out.ended = True
        elif line.startswith("#EXT-X-PLAYLIST-TYPE:"):
            if line.split(":", 1)[1].strip().upper() == "VOD":
                out.ended = True  # a VOD playlist never changes: it is whole even without its end tag
        elif line.startswith("#"):
            continue
        else:
            if discontinuity and out.segments:
                part += 1
            out.segments.append(Segment(urljoin(base, line), duration, byterange, key, sequence, part, init, gap))
            sequence += 1
            duration = 0.0
            byterange = None
            discontinuity = gap = False
    return out
