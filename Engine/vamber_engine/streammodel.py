"""The model the stream readers fill (`hls`, `dash`): a manifest's renditions and their segment lists,
and the choice among them (qualities, picture, sound, subtitles). Nothing here reads a manifest or touches
the network."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Optional

from . import constants as C
from .media import quality_for

# Bytes of a playlist or manifest read at most: a long programme with signed segment addresses takes megabytes.
MANIFEST_LIMIT = 32 << 20
LIVE_MESSAGE = "This is a live stream: a live stream cannot be downloaded yet."
DRM_MESSAGE = "This stream is protected against copying (DRM), so it cannot be downloaded."
IFRAMES_MESSAGE = ("This playlist holds only key frames, made for seeking through a stream, not a programme to "
                   "watch: download the stream's master playlist instead.")


class ManifestError(Exception):
    """The manifest cannot be used; str() says why in plain words. `detail` names the case."""

    def __init__(self, message: str, detail: str = "manifest"):
        super().__init__(message)
        self.detail = detail


@dataclass
class Key:
    method: str  # "AES-128"
    uri: str
    iv: Optional[bytes]  # None: the segment's sequence number


@dataclass
class Segment:
    uri: str
    duration: float = 0.0
    byterange: Optional[tuple[int, int]] = None  # (offset, length)
    key: Optional[Key] = None
    sequence: int = 0
    part: int = 0  # the run it belongs to: a new one at each discontinuity (HLS) or Period (DASH)
    init: Optional["Segment"] = None  # the initialization part it is read with (fMP4)
    gap: bool = False  # HLS EXT-X-GAP: listed, but not there to fetch
    # The site (net.site) of the manifest or playlist that named it: its request carries cookies only on
    # that site, as a browser's player fetches another site's parts without them. NO_SITE: none at all.
    site: tuple = ("", "")

    @property
    def iv(self) -> bytes:
        """The IV of an encrypted segment: its key's, else its sequence number."""
        return self.key.iv if self.key is not None and self.key.iv is not None else self.sequence.to_bytes(16, "big")


def credit(segments: "SegmentList", site: tuple) -> "SegmentList":
    """Marks every part of the list (segments, their keys and initialization parts) as named by a
    document of `site`."""
    for s in segments.segments:
        s.site = site
        if s.init is not None:
            s.init.site = site
    if segments.init is not None:
        segments.init.site = site
    return segments


@dataclass
class SegmentList:
    segments: list[Segment] = field(default_factory=list)
    init: Optional[Segment] = None  # the initialization segment (fMP4), fetched first
    ended: bool = True  # False: a live list that keeps growing

    # Lengths to the millisecond, as a playlist states them: a plain sum of 1,275 times 3.2 s is 4079.999999999905.
    @property
    def duration(self) -> float:
        return round(math.fsum(s.duration for s in self.segments), 3)

    @property
    def gaps(self) -> float:
        return round(math.fsum(s.duration for s in self.segments if s.gap), 3)


@dataclass
class Rendition:
    kind: str  # "video", "audio" or "subtitle"
    uri: str = ""  # HLS: its media playlist ("" for audio carried in the video); DASH: the representation
    width: int = 0
    height: int = 0
    bandwidth: int = 0
    codecs: str = ""
    language: str = ""
    name: str = ""
    default: bool = False
    forced: bool = False
    group: str = ""  # HLS GROUP-ID of an audio/subtitle rendition
    audio_group: str = ""  # HLS AUDIO= of a video variant
    mime: str = ""
    dash: Optional[SegmentList] = None  # DASH: the segments, known from the manifest itself
    role: str = ""  # audio: "main", "description", "commentary", another DASH role, or "" when none is said

    def label(self) -> str:
        parts = []
        if self.width and self.height:
            parts.append(f"{self.width}×{self.height}")
        elif self.height:
            parts.append(f"{self.height}p")
        if self.codecs:
            parts.append(self.codecs.split(",")[0].strip())
        if self.bandwidth:
            parts.append(f"{self.bandwidth / 1e6:.1f} Mbps")
        return " ".join(parts)


@dataclass
class Manifest:
    kind: str  # "hls" or "dash"
    url: str
    videos: list[Rendition] = field(default_factory=list)
    audios: list[Rendition] = field(default_factory=list)
    subtitles: list[Rendition] = field(default_factory=list)
    live: bool = False
    drm: bool = False
    duration: float = 0.0  # DASH: from the manifest; HLS: known once a media playlist is read
    media: Optional[SegmentList] = None  # HLS: a media playlist given directly (no master)
    periods: int = 1  # DASH: the periods listed
    later_periods: list["Manifest"] = field(default_factory=list)  # DASH: the periods after the first
    starts: list[float] = field(default_factory=list)  # DASH: when each period starts
    variables: dict[str, str] = field(default_factory=dict)  # HLS: the master's, for its media playlists to import

    def best_video(self) -> Optional[Rendition]:
        return max(self.videos, key=lambda r: (r.height, r.bandwidth), default=None)


# ---- quality names ------------------------------------------------------------------------------

def qualities(manifest: Manifest) -> list[str]:
    """The qualities the renditions offer, best first, plus "audio" when there is sound to take.
    Heights are named as a single file's are."""
    names = {quality_for(0, r.height) for r in manifest.videos if r.height}
    if manifest.audios or manifest.videos:
        names.add("audio")
    return [q for q in C.QUALITIES if q in names]


def main_period(manifest: Manifest) -> Manifest:
    """The longest DASH Period with a picture, else the longest (the programme's, when the others are ads
    — an ad may have sound alone); the manifest itself else."""
    def rank(m: Manifest) -> tuple[bool, float]:
        return bool(m.videos), max((r.dash.duration for r in m.videos + m.audios if r.dash), default=0.0)
    return max([manifest] + manifest.later_periods, key=rank) if manifest.later_periods else manifest


def pick_video(manifest: Manifest, quality: str) -> Optional[Rendition]:
    """The best video rendition not above the quality (the lowest when all are above)."""
    if not manifest.videos:
        return None
    wanted = C.QUALITY_HEIGHTS.get(quality)
    known = [r for r in manifest.videos if r.height]
    if wanted is None or not known:
        return max(manifest.videos, key=lambda r: (r.height, r.bandwidth))
    below = [r for r in known if r.height <= wanted]
    if below:
        return max(below, key=lambda r: (r.height, r.bandwidth))
    return min(known, key=lambda r: (r.height, -r.bandwidth))


# Three-letter codes (ISO 639-2, as DASH and containers often write them) of the common two-letter ones.
_TWO_LETTERS = {"eng": "en", "fra": "fr", "fre": "fr", "deu": "de", "ger": "de", "spa": "es", "nld": "nl",
                "dut": "nl", "ita": "it", "por": "pt", "jpn": "ja", "zho": "zh", "chi": "zh", "rus": "ru",
                "kor": "ko", "ara": "ar", "pol": "pl", "swe": "sv", "tur": "tr"}


def primary_language(tag: str) -> str:
    """"en" for "en-GB", "eng" or "EN"."""
    first = tag.lower().replace("_", "-").split("-")[0]
    return _TWO_LETTERS.get(first, first)


def container_language(tag: str) -> str:
    """The three-letter code containers store ("eng" for "en-GB"); the tag itself when unknown."""
    two = primary_language(tag)
    three = {v: k for k, v in reversed(list(_TWO_LETTERS.items()))}
    return three.get(two, tag)


def _same_language(a: str, b: str) -> bool:
    return bool(a and b) and primary_language(a) == primary_language(b)


# Roles of a track everyone can follow; any other (description, commentary, ...) is an alternate.
MAIN_ROLES = {"", "main", "dub"}


def _alternate(r: Rendition) -> bool:
    return r.role not in MAIN_ROLES


def pick_audio(manifest: Manifest, video: Optional[Rendition], language: str) -> Optional[Rendition]:
    """The audio rendition for the video (None: there is none to choose; one without a URI stands for
    the sound inside the variants, so nothing is fetched beside the video). Of the video's audio
    group: those in the wanted language, else the default ones, else the first listed's language;
    among them the main track (DEFAULT, Role "main") first, described, commentary or other alternate
    tracks only when nothing else is there, and the highest bit rate among equals."""
    pool = list(manifest.audios)
    if video is not None and video.audio_group:
        grouped = [r for r in pool if r.group == video.audio_group]
        pool = grouped or pool
    if not pool:
        return None

    def rank(r: Rendition):
        return not _alternate(r), r.default, r.bandwidth

    wanted = [r for r in pool if _same_language(r.language, language)]
    if wanted:
        return max(wanted, key=rank)
    mains = [r for r in pool if not _alternate(r)] or pool
    defaults = [r for r in mains if r.default]
    if defaults:
        return max(defaults, key=rank)
    # The first listed: its language, as a set of several bit rates shares one.
    first = mains[0]
    return max((r for r in mains if r.language == first.language and r.group == first.group), key=rank)


def pick_subtitles(manifest: Manifest) -> list[Rendition]:
    """One subtitle rendition per language (forced ones only when nothing else has the language)."""
    chosen: dict[str, Rendition] = {}
    for r in sorted(manifest.subtitles, key=lambda r: r.forced):
        lang = (r.language or "und").lower()
        if r.uri and lang not in chosen:
            chosen[lang] = r
    return list(chosen.values())




AUDIO_CODECS = ("mp4a", "ac-3", "ec-3", "opus", "flac")


def list_items(value: str) -> list[str]:
    """The entries of a quoted comma-separated list (CHARACTERISTICS, CODECS), spaces around them dropped."""
    return [item.strip() for item in value.split(",") if item.strip()]


def promises_picture(r: Rendition) -> bool:
    """Whether a rendition says it holds a picture: a DASH video set, a picture size or a video codec. (A
    media playlist given alone says nothing of what its segments hold.)"""
    if r.dash is not None:
        return r.kind == "video"
    return bool(r.height) or any(not c.startswith(AUDIO_CODECS) for c in list_items(r.codecs))
