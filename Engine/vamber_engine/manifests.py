"""A stream's manifest fetched and handed to its protocol's reader (`hls`, `dash`), and a rendition's
segments (an HLS media playlist is fetched then). Fetching goes through the engine's own HTTP layer (so
cookies and bounds apply)."""

from __future__ import annotations

from typing import Optional

from .dash import is_dash, parse_mpd
from .hls import is_hls, is_hls_master, parse_hls_master, parse_hls_media
from .net import NO_SITE, Session, site
from .streammodel import MANIFEST_LIMIT, Manifest, ManifestError, Rendition, SegmentList, credit

HLS_TYPES = {"application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl", "audio/x-mpegurl",
             "application/mpegurl"}
DASH_TYPES = {"application/dash+xml"}


def _fetch_text(session: Session, url: str, credentials_site: Optional[tuple] = None) -> tuple[str, str, str, bool]:
    """(final address, content type, text, whether it was fetched with cookies) of a manifest."""
    with session.open(url, credentials_site=credentials_site) as resp:
        data = resp.read_whole(MANIFEST_LIMIT, f"The stream's manifest at {url}")
        return resp.url, resp.content_type, data.decode("utf-8", "replace"), resp.credentialed


def load(session: Session, url: str, fetched: Optional[tuple[str, str, str]] = None) -> Manifest:
    """The manifest at url: an HLS master, an HLS media playlist (one rendition) or a DASH MPD; fetched:
    its (final address, content type, text) when already read, so it is not asked for again.
    Raises NetError when it cannot be fetched, ManifestError when it cannot be used."""
    final, ctype, text = fetched or _fetch_text(session, url)[:3]
    if is_hls(text):
        if is_hls_master(text):
            return parse_hls_master(text, final, url)
        media = credit(parse_hls_media(text, final, None, url), site(final))
        manifest = Manifest("hls", final, videos=[Rendition("video", final)], media=media,
                            live=not media.ended, duration=media.duration)
        return manifest
    if ctype in DASH_TYPES or is_dash(text):
        return parse_mpd(text, final, session)
    raise ManifestError(f"{final} is neither an HLS playlist nor a DASH manifest.")


def segments_of(session: Session, manifest: Manifest, rendition: Rendition) -> SegmentList:
    """The segments of one rendition (an HLS media playlist is fetched here)."""
    if rendition.dash is not None:
        return rendition.dash
    if manifest.media is not None and rendition.uri == manifest.url:
        return manifest.media
    # Fetched as a part of the master: with cookies only on the master's site, and then what it names too.
    final, _, text, credentialed = _fetch_text(session, rendition.uri, site(manifest.url))
    if not is_hls(text):
        raise ManifestError(f"The playlist at {final} is not an HLS playlist.")
    return credit(parse_hls_media(text, final, manifest.variables, rendition.uri),
                  site(manifest.url) if credentialed else NO_SITE)


def length_and_live(session: Session, manifest: Manifest) -> tuple[float, bool]:
    """(seconds, live) of a stream. An HLS master tells neither: its best variant's playlist is
    read, and one that does not end makes the stream live (its segments are then no length)."""
    if manifest.live or manifest.kind != "hls" or manifest.media is not None:
        return (0.0 if manifest.live else manifest.duration), manifest.live
    variant = manifest.best_video() or next((r for r in manifest.audios if r.uri), None)
    if variant is None:
        return manifest.duration, False
    segments = segments_of(session, manifest, variant)
    if not segments.ended:
        return 0.0, True
    return manifest.duration or segments.duration, False
