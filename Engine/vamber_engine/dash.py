"""The DASH reader (ISO/IEC 23009-1, static MPDs, on-demand profiles) into the stream model
(`streammodel`): Periods, remote ones (xlink) fetched in their place through the engine's own HTTP layer
(so cookies and bounds apply), and each Representation's segments."""

from __future__ import annotations

import math
import re
import xml.etree.ElementTree as ET
from typing import Optional
from urllib.parse import urljoin

from .net import NO_SITE, NetError, Session, origin, site, too_large
from .streammodel import MAIN_ROLES, MANIFEST_LIMIT, Manifest, ManifestError, Rendition, Segment, SegmentList, credit

def is_dash(text: str) -> bool:
    head = text[:4096]
    return "<MPD" in head


def _local(tag: str) -> str:
    return tag.rsplit("}", 1)[-1]


def _children(node: ET.Element, name: str) -> list[ET.Element]:
    return [c for c in node if _local(c.tag) == name]


def _child(node: Optional[ET.Element], name: str) -> Optional[ET.Element]:
    if node is None:
        return None
    found = _children(node, name)
    return found[0] if found else None


_DURATION = re.compile(r"P(?:(\d+(?:\.\d+)?)Y)?(?:(\d+(?:\.\d+)?)M)?(?:(\d+(?:\.\d+)?)W)?(?:(\d+(?:\.\d+)?)D)?"
                       r"(?:T(?:(\d+(?:\.\d+)?)H)?(?:(\d+(?:\.\d+)?)M)?(?:(\d+(?:\.\d+)?)S)?)?")
# Seconds in each field of an xs:duration; a year and a month are calendar lengths on average.
_DURATION_UNITS = (365.2425 * 86400, 30.436875 * 86400, 7 * 86400, 86400, 3600, 60, 1)


def _iso_duration(text: str, what: str = "duration") -> float:
    """Seconds of an xs:duration such as "PT3M30S" or "P0Y0M0DT0H3M30S" (0 when empty)."""
    text = (text or "").strip()
    if not text:
        return 0.0
    m = _DURATION.fullmatch(text)
    if not m or text in ("P", "PT") or text.endswith("T"):
        raise ManifestError(f"The stream's manifest cannot be read: its {what} \"{text[:40]}\" is not a duration.",
                            "manifest")
    return sum(float(g) * unit for g, unit in zip(m.groups(), _DURATION_UNITS) if g)


def _number(attrs, name: str, default: float = 0, element: str = "") -> float:
    """A numeric attribute as packagers write it ("2000000", "2000000.0", " 48000 "), or default
    when absent. Raises ManifestError naming the attribute when it is not a number."""
    raw = attrs.get(name)
    if raw is None or not str(raw).strip():
        return default
    try:
        value = float(str(raw).strip())
    except ValueError:
        value = math.nan
    if not math.isfinite(value) or value < 0:
        where = f" of {element}" if element else ""
        raise ManifestError(f"The stream's manifest cannot be read: the {name} \"{str(raw)[:40]}\"{where} "
                            "is not a number it can use.", "manifest")
    return value


def _integer(attrs, name: str, default: int = 0, element: str = "") -> int:
    return int(round(_number(attrs, name, default, element)))


def _base(node: Optional[ET.Element], base: str) -> str:
    b = _child(node, "BaseURL")
    return urljoin(base, b.text.strip()) if b is not None and b.text and b.text.strip() else base


def _fill(template: str, rep_id: str, bandwidth: int, number: int = 0, time: int = 0) -> str:
    def sub(m: re.Match) -> str:
        name, fmt = m.group(1), m.group(2)
        if name == "":
            return "$"
        value = {"RepresentationID": rep_id, "Number": number, "Time": time, "Bandwidth": bandwidth}.get(name)
        if value is None:
            return m.group(0)
        if fmt and not isinstance(value, str):
            return ("%" + fmt[1:]) % value if fmt.startswith("%") else str(value)
        return str(value)
    return re.sub(r"\$(\w*)(%0\d+d)?\$", sub, template)


def _merged(*nodes: Optional[ET.Element]) -> dict[str, str]:
    """Attributes of a segment element inherited down the levels (the deepest wins)."""
    out: dict[str, str] = {}
    for node in nodes:
        if node is not None:
            out.update(node.attrib)
    return out


def _timeline(*nodes: Optional[ET.Element]) -> Optional[ET.Element]:
    for node in reversed(nodes):
        t = _child(node, "SegmentTimeline")
        if t is not None:
            return t
    return None


def _dash_segments(period_dur: float, base: str, rep_id: str, bandwidth: int,
                   templates: list[Optional[ET.Element]], lists: list[Optional[ET.Element]]) -> SegmentList:
    out = SegmentList()
    if any(t is not None for t in templates):
        a = _merged(*templates)
        timescale = _integer(a, "timescale", 1, "SegmentTemplate") or 1
        number = _integer(a, "startNumber", 1, "SegmentTemplate")
        media = a.get("media", "")
        if a.get("initialization"):
            out.init = Segment(urljoin(base, _fill(a["initialization"], rep_id, bandwidth)))
        timeline = _timeline(*templates)
        if timeline is not None:
            for time, d in _timeline_times(timeline, period_dur, timescale,
                                           _integer(a, "presentationTimeOffset", 0, "SegmentTemplate")):
                out.segments.append(Segment(urljoin(base, _fill(media, rep_id, bandwidth, number, time)),
                                            d / timescale, sequence=number))
                number += 1
        elif a.get("duration"):
            d = _integer(a, "duration", 0, "SegmentTemplate")
            count = math.ceil(period_dur * timescale / d) if d and period_dur else 0
            for i in range(count):
                out.segments.append(Segment(urljoin(base, _fill(media, rep_id, bandwidth, number + i, i * d)),
                                            min(d / timescale, period_dur - i * d / timescale), sequence=number + i))
        return out
    seg_list = next((n for n in reversed(lists) if n is not None), None)
    if seg_list is not None:
        a = _merged(*lists)
        timescale = _integer(a, "timescale", 1, "SegmentList") or 1
        d = _integer(a, "duration", 0, "SegmentList")
        init = next((i for i in (_child(n, "Initialization") for n in reversed(lists)) if i is not None), None)
        if init is not None and (init.get("sourceURL") or init.get("range")):
            # Without a sourceURL the initialization is a byte range of the representation's own file.
            out.init = Segment(urljoin(base, init.get("sourceURL") or ""), byterange=_range(init.get("range")))
        for i, s in enumerate(_children(seg_list, "SegmentURL")):
            out.segments.append(Segment(urljoin(base, s.get("media", "")), d / timescale if d else 0.0,
                                        byterange=_range(s.get("mediaRange")), sequence=i))
        if out.segments and not d and period_dur:  # no durations given: share the period out evenly
            for s in out.segments:
                s.duration = period_dur / len(out.segments)
        return out
    # SegmentBase or nothing: the representation is one whole file at its BaseURL.
    out.segments.append(Segment(base, period_dur))
    return out


def _timeline_times(timeline: ET.Element, period_dur: float, timescale: int, offset: int) -> list[tuple[int, int]]:
    """(t, d) of each segment of a SegmentTimeline. Its times are on the media's clock: the Period starts
    at `offset` (presentationTimeOffset) there and ends `period_dur` seconds later. A repeat "until the
    end" (r="-1") lasts until the next S's time, or the Period's end when it is the last (less what the
    S elements after it without a time of their own take); its last segment ends there."""
    elements = _children(timeline, "S")
    out: list[tuple[int, int]] = []
    time = 0
    for n, s in enumerate(elements):
        time = _integer(s.attrib, "t", time, "SegmentTimeline")
        d = _integer(s.attrib, "d", 0, "SegmentTimeline")
        repeat = _repeat(s.get("r"))
        if repeat < 0:
            until = _open_end(elements[n + 1:], period_dur, timescale, offset)
            if until is None or not d:
                repeat = 0
            else:
                repeat = max(0, math.ceil((until - time) / d) - 1)
                for _ in range(repeat):
                    out.append((time, d))
                    time += d
                out.append((time, min(d, until - time) if until > time else d))  # (cut short by what follows)
                time += d
                continue
        for _ in range(repeat + 1):
            out.append((time, d))
            time += d
    return out


def _open_end(after: list[ET.Element], period_dur: float, timescale: int, offset: int) -> Optional[int]:
    """Where an open repeat followed by the S elements `after` ends on the media's clock; None when
    nothing says (no later time, and a Period of unknown length)."""
    if after and after[0].get("t") is not None:
        return _integer(after[0].attrib, "t", 0, "SegmentTimeline")
    if not period_dur:
        return None
    taken = 0
    for s in after:  # segments after it without a time of their own: at the Period's end
        if s.get("t") is not None:
            break
        repeat = _repeat(s.get("r"))
        taken += _integer(s.attrib, "d", 0, "SegmentTimeline") * (max(repeat, 0) + 1)
    return offset + round(period_dur * timescale) - taken


def _repeat(text: Optional[str]) -> int:
    """A SegmentTimeline repeat count: -1 ("until the end") is the one negative value allowed."""
    if text is not None and text.strip() == "-1":
        return -1
    return _integer({"r": text}, "r", 0, "SegmentTimeline")


def _range(text: Optional[str]) -> Optional[tuple[int, int]]:
    m = re.fullmatch(r"(\d+)-(\d+)", (text or "").strip())
    return (int(m.group(1)), int(m.group(2)) - int(m.group(1)) + 1) if m else None


# Accessibility schemes that mark a track made for those who cannot see the picture.
_DESCRIBED = {("urn:mpeg:dash:role:2011", "description"), ("urn:tva:metadata:cs:AudioPurposeCS:2007", "1")}


def _dash_role(aset: ET.Element) -> str:
    """An adaptation set's role: "description" when its Role or Accessibility says so, else the first
    Role other than main, else "main" when it is one, else ""."""
    marks = _children(aset, "Role") + _children(aset, "Accessibility")
    if any((m.get("schemeIdUri", ""), (m.get("value") or "").strip()) in _DESCRIBED for m in marks):
        return "description"
    roles = [(r.get("value") or "").strip().lower() for r in _children(aset, "Role")]
    return next((r for r in roles if r not in MAIN_ROLES), "main" if "main" in roles else "")


def parse_mpd(text: str, base: str, session: Optional[Session] = None) -> Manifest:
    """The MPD at base. Its remote Periods are fetched with session (none: such a Period cannot be read)."""
    try:
        return _parse_mpd(text, base, session)
    except ManifestError:
        raise
    except (ValueError, KeyError, ZeroDivisionError, OverflowError, TypeError) as err:
        raise ManifestError(f"The stream's manifest cannot be read: {err or type(err).__name__}.") from err


def _parse_mpd(text: str, base: str, session: Optional[Session]) -> Manifest:
    try:
        root = ET.fromstring(text)
    except ET.ParseError as err:
        raise ManifestError(f"The stream's manifest cannot be read: {err}.")
    if _local(root.tag) != "MPD":
        raise ManifestError("The stream's manifest is not a DASH manifest.")
    manifest = Manifest("dash", base)
    manifest.live = root.get("type", "static") == "dynamic"
    manifest.duration = _iso_duration(root.get("mediaPresentationDuration", ""), "length")
    mpd_base = _base(root, base)
    placed = _periods(root, mpd_base, session, MANIFEST_LIMIT - len(text.encode("utf-8", "replace")), origin(base))
    periods = [period for period, _ in placed]
    if not periods:
        raise ManifestError("The stream's manifest lists nothing to play.")
    manifest.periods = len(periods)
    at = 0.0
    for n, (period, period_base) in enumerate(placed):
        # A period starts where it says, else where the one before it ends; it ends where the next starts.
        at = _iso_duration(period.get("start", ""), "period's start") if period.get("start") else at
        period_dur = _iso_duration(period.get("duration", ""), "period's length")
        if not period_dur and n + 1 < len(periods) and periods[n + 1].get("start"):
            period_dur = _iso_duration(periods[n + 1].get("start", ""), "period's start") - at
        if not period_dur and manifest.duration and _children(period, "AdaptationSet"):
            period_dur = manifest.duration - at  # (a Period with nothing in it and no length lasts nothing)
        target = manifest if n == 0 else Manifest("dash", base)
        _read_period(target, period, max(period_dur, 0.0), _base(period, period_base), base)
        # What the MPD names gets cookies on its own site; what a remote Period of another origin names, none.
        named_by = site(base) if origin(period.get(_FETCHED_FROM, base)) == origin(base) else NO_SITE
        for r in target.videos + target.audios + target.subtitles:
            if r.dash is not None:
                credit(r.dash, named_by)
        if n:
            for r in target.videos + target.audios + target.subtitles:  # ids repeat from period to period
                r.uri = f"{base}#{period.get('id') or n}/{r.uri.rsplit('#', 1)[1]}"
            target.duration = max((r.dash.duration for r in target.videos + target.audios if r.dash), default=0.0)
            manifest.drm = manifest.drm or target.drm
            manifest.later_periods.append(target)
        manifest.starts.append(at)
        at += max(period_dur, 0.0) or max((r.dash.duration for r in target.videos + target.audios if r.dash),
                                          default=0.0)
    if not manifest.duration:
        first = max((r.dash.duration for r in manifest.videos + manifest.audios if r.dash), default=0.0)
        manifest.duration = first + sum(p.duration for p in manifest.later_periods)
    return manifest


XLINK = "{http://www.w3.org/1999/xlink}"
RESOLVE_TO_ZERO = "urn:mpeg:dash:resolve-to-zero:2013"
REMOTE_DEPTH = 3  # a remote Period may name another remote one, this many times at most
# Remote Periods fetched at most for one manifest, empty answers included: a real programme's ads and
# chapters are a few dozen; a manifest that fans out past this only holds the engine.
REMOTE_LIMIT = 256
_FETCHED_FROM = "{urn:vamber}fetched-from"  # set on a remote Period: the address it came from


def _periods(root: ET.Element, mpd_base: str, session: Optional[Session],
             budget: int, manifest_origin: tuple) -> list[tuple[ET.Element, str]]:
    """The MPD's Periods in order, each with the address its relative addresses start from: a remote one
    (xlink:href) fetched in its place — its own address its base —, one that resolves to zero left out.
    Every remote Period is fetched, not only those to load at once: a download plays all of them. All of
    them together with the MPD are read up to the manifest's size limit, and REMOTE_LIMIT of them at most;
    one on another origin than the manifest's is fetched without cookies."""
    out: list[tuple[ET.Element, str]] = []
    pending = [(period, mpd_base, 0) for period in reversed(_children(root, "Period"))]
    left = [budget]
    fetched = 0
    while pending:
        period, base, depth = pending.pop()
        href = (period.get(XLINK + "href") or "").strip()
        if not href:
            out.append((period, base))
            continue
        if href == RESOLVE_TO_ZERO:
            continue
        number = len(out) + 1
        if depth >= REMOTE_DEPTH:
            raise ManifestError(f"The stream's Period {number} is elsewhere, at an address that names yet another "
                                f"(more than {REMOTE_DEPTH} deep), so it cannot be read.", "period")
        if fetched == REMOTE_LIMIT:
            raise ManifestError(f"The stream's manifest names more than {REMOTE_LIMIT} Periods elsewhere, more "
                                "than any programme needs, so it is not read.", "period")
        fetched += 1
        final, remote = _remote_periods(session, urljoin(base, href), number, left, manifest_origin)
        for p in remote:
            p.set(_FETCHED_FROM, final)
        pending += [(p, final, depth + 1) for p in reversed(remote)]
    return out


def _remote_periods(session: Optional[Session], url: str, number: int, left: list[int],
                    manifest_origin: tuple) -> tuple[str, list[ET.Element]]:
    """(final address, the Periods) of a remote Period, fetched by the rules of the manifest itself: a web
    address only, with that host's cookies alone — none once it is on another origin than the manifest —,
    within what is left of the size limit (left[0], reduced)."""
    what = f"The stream's Period {number}"
    if session is None:
        raise ManifestError(f"{what} is elsewhere ({url}) and cannot be fetched here.", "period")
    try:
        with session.open(url, credentials_origin=manifest_origin) as resp:
            final = resp.url
            data = resp.read_whole(max(left[0], 0), f"{what} at {url}")
    except NetError as err:
        if err.kind == "too-large":
            raise too_large(f"The stream's manifest with its Period {number} from {url}", MANIFEST_LIMIT) from err
        raise NetError(f"{what} could not be fetched from {url}: {err}", err.kind, err.status,
                       err.retry_after) from err
    left[0] -= len(data)
    # A remote element entity may be several Periods, or none, side by side: read inside a wrapper.
    text = re.sub(r"^\s*<\?xml[^>]*\?>", "", data.decode("utf-8", "replace").lstrip("\ufeff"))
    try:
        wrapper = ET.fromstring(f'<Remote xmlns="urn:mpeg:dash:schema:mpd:2011" xmlns:xlink="{XLINK[1:-1]}">'
                                f"{text}</Remote>")
    except ET.ParseError as err:
        raise ManifestError(f"{what}, fetched from {url}, cannot be read: {err}.", "period")
    elements = list(wrapper)
    other = next((e for e in elements if _local(e.tag) != "Period"), None)
    if other is not None:
        raise ManifestError(f"{what}, fetched from {url}, is not a Period but a {_local(other.tag)[:40]}.",
                            "period")
    return final, elements


def _read_period(manifest: Manifest, period: ET.Element, period_dur: float, period_base: str, base: str) -> None:
    for aset in _children(period, "AdaptationSet"):
        if _children(aset, "ContentProtection"):
            manifest.drm = True
        set_base = _base(aset, period_base)
        set_mime = aset.get("mimeType", "")
        content = aset.get("contentType", "") or set_mime.split("/")[0]
        lang = aset.get("lang", "")
        role = _dash_role(aset)
        default = role == "main"
        for rep in _children(aset, "Representation"):
            if _children(rep, "ContentProtection"):
                manifest.drm = True
            mime = rep.get("mimeType", set_mime)
            kind = (rep.get("contentType") or content or mime.split("/")[0]).lower()
            codecs = rep.get("codecs", aset.get("codecs", ""))
            if kind == "application" and codecs.startswith(("stpp", "wvtt")) or kind == "text":
                kind = "subtitle"
            if kind not in ("video", "audio", "subtitle"):
                continue
            rep_id = rep.get("id", "")
            bandwidth = _integer(rep.attrib, "bandwidth", 0, "Representation")
            rep_base = _base(rep, set_base)
            segments = _dash_segments(period_dur, rep_base, rep_id, bandwidth,
                                      [_child(period, "SegmentTemplate"), _child(aset, "SegmentTemplate"),
                                       _child(rep, "SegmentTemplate")],
                                      [_child(period, "SegmentList"), _child(aset, "SegmentList"),
                                       _child(rep, "SegmentList")])
            r = Rendition(kind, f"{base}#{rep_id or len(manifest.videos) + len(manifest.audios)}",
                          _integer(rep.attrib, "width", _integer(aset.attrib, "width", 0, "AdaptationSet"),
                                   "Representation"),
                          _integer(rep.attrib, "height", _integer(aset.attrib, "height", 0, "AdaptationSet"),
                                   "Representation"), bandwidth, codecs, lang,
                          rep_id, default=default, role=role, mime=mime, dash=segments)
            {"video": manifest.videos, "audio": manifest.audios, "subtitle": manifest.subtitles}[kind].append(r)
