"""analyze: what an address offers, before it is downloaded. An analysis ends within the bound of a look
at an added address, whatever its server does, and a newer one ends it at once (analyses.py)."""
import tempfile
from pathlib import Path
from typing import Any, Iterable, Optional

from .. import constants as C
from .. import aes128, logs, manifests, media, segmentbody, streammodel, texts
from ..analyses import Analyses, Analysis
from ..context import Context
from ..errors import FAILED, EngineError
from ..listing import LOOK_BUDGET
from ..net import NetError, Session, check_url
from ..netservices import session, test_timing, web_error
from ..params import Params
from ..registry import NO_REPLY, method
from ..relay import Relay
from ..resolve import NotMedia, disguised_message, pick_source, resolve

SEGMENT_LIMIT = 32 << 20  # bytes of a stream's first segment read to probe it

logger = logs.get(__name__)


def _order(qualities):
    return [q for q in C.QUALITIES if q in set(qualities)]


def tier_for_height(height: int) -> str:
    return media.quality_for(0, height)


def _languages(langs: Iterable[str]) -> list[str]:
    out: list[str] = []
    for lang in langs:
        if lang and lang not in out:
            out.append(lang)
    return out


def _probe_stream(web: Session, whole: streammodel.Manifest) -> Optional[media.ProbeResult]:
    """A media playlist that names no picture sizes: its first segment (after its initialization
    part, decrypted when it is encrypted), fetched by the engine and probed as a local file — of the
    programme's Period, when there are several; the duration is the playlist's."""
    manifest = streammodel.main_period(whole)
    if not manifest.videos and not manifest.audios:
        raise streammodel.ManifestError("The stream offers neither picture nor sound.", "empty")
    track = (manifest.videos or manifest.audios)[0]
    segments = manifests.segments_of(web, manifest, track)
    first = next((s for s in segments.segments if not s.gap), None)
    if first is None:
        raise streammodel.ManifestError("The stream lists no segments.", "empty")
    init = first.init or segments.init
    with tempfile.TemporaryDirectory(prefix="vamber-probe-") as folder:
        path = Path(folder) / "first"
        with open(path, "wb") as out:
            if init is not None:
                out.write(_decrypted(web, init, _fetch_part(web, init), True) if init.key is not None else
                          _fetch_part(web, init))
            body = _fetch_part(web, first)
            if first.key is not None:
                body = _decrypted(web, first, body)
            out.write(body)
        info = media.probe(path, timeout=15)
    info.duration = whole.duration or segments.duration or info.duration
    return info


def _fetch_part(web: Session, part: streammodel.Segment) -> bytes:
    headers = {}
    if part.byterange is not None:
        offset, length = part.byterange
        headers["Range"] = f"bytes={offset}-{offset + length - 1}"
    with web.open(part.uri, "GET", headers, credentials_site=part.site) as resp:
        return resp.read_whole(SEGMENT_LIMIT, f"The segment at {part.uri}")


def _decrypted(web: Session, segment: streammodel.Segment, body: bytes, init: bool = False) -> bytes:
    """An AES-128 segment decrypted (an initialization section also when it came clear). Raises
    ManifestError when the key cannot be had or does not fit."""
    try:
        with web.open(segment.key.uri, credentials_site=segment.site) as resp:
            key = resp.read_whole(1024, "The stream's decryption key")
    except NetError as err:
        raise streammodel.ManifestError(f"The stream's decryption key could not be fetched: {err}", "key") from err
    try:
        return segmentbody.clear_init(body, key, segment.iv) if init else aes128.decrypt_cbc(key, segment.iv, body)
    except (ValueError, segmentbody.Undecryptable) as err:
        raise streammodel.ManifestError("The stream's decryption key does not fit its segments.", "key") from err


def _probe(web: Session, url: str, stream: Optional[streammodel.Manifest]) -> Optional[media.ProbeResult]:
    if stream is not None:
        return _probe_stream(web, stream)
    # ffprobe reads the address through the engine, never with the cookies in its own hands.
    relay = Relay(web, url)
    with relay as address:
        try:
            return media.probe(address, timeout=15)
        except media.ToolFailed:
            if relay.refused:
                raise NotMedia(disguised_message(url, relay.refused))
            raise


def _describe_stream(web: Session, manifest: streammodel.Manifest, result: dict) -> bool:
    """Fills the analysis of an adaptive stream from its manifest: the qualities its renditions
    offer, the best one as the source label, the duration and the subtitle languages. False when the
    manifest tells no picture sizes (a bare media playlist): ffprobe has to look then."""
    url = manifest.url
    if manifest.live:
        result["isLive"] = True
    # Any Period may be the one with the picture: a pre-roll ad may have sound only.
    periods = [manifest] + manifest.later_periods
    videos = [r for p in periods for r in p.videos]
    if not any(r.height for r in videos) and not (any(p.audios for p in periods) and not videos):
        return False
    shown = streammodel.main_period(manifest)  # the programme's qualities, not a pre-roll ad's
    result["availableQualities"] = streammodel.qualities(shown)
    result["probed"] = True
    best = shown.best_video()
    if best is not None and best.label():
        result["sourceLabel"] = best.label()
    duration, live = manifest.duration, manifest.live
    try:
        duration, live = manifests.length_and_live(web, manifest)
    except (NetError, streammodel.ManifestError) as err:
        logger.info(f"duration of {url} not known: {err}")
    if live:
        result["isLive"] = True  # a live stream has no length yet; its download is refused
    elif duration:
        result["duration"] = duration
    langs = _languages(r.language for r in manifest.subtitles)
    if langs:
        result["subtitleLanguages"] = langs
    result["extractor"] = manifest.kind
    return True


def _probed(ctx: Context, web: Session, url: str,
            stream: Optional[streammodel.Manifest]) -> tuple[Optional[media.ProbeResult], str]:
    """(what ffprobe found, "") or (None, why it found nothing)."""
    try:
        return _probe(web, url, stream), ""
    except NotMedia as err:
        raise web_error(err)
    except (NetError, streammodel.ManifestError) as err:
        ctx.log(f"probe of {url} failed: {err}")
        return None, str(err)
    except media.MissingTool as err:
        ctx.log("ffprobe is missing: the analysis has no duration or formats")
        return None, str(err)
    except media.ToolFailed as err:
        ctx.log(f"probe of {url} failed: {err}")
        return None, str(err)


@method("analyze")
def analyze(ctx: Context, params: Params) -> Any:
    """Ends the analysis before this one, and runs this one on a thread of the analyses' own pool."""
    url = params.str("url").strip()
    params.str("cookieSource", "None")
    params.bool("forceGeneric", False)
    seconds = test_timing(ctx).get("look_seconds", LOOK_BUDGET)
    no_answer = texts.text(ctx.settings.get("language"), "analysis_no_answer", seconds=f"{seconds:g}")
    ctx.shared("analyses", Analyses).start(ctx.answer, lambda run: ctx.submit("analyze", run),
                                           lambda analysis: _analyze(ctx, params, url, analysis), seconds, no_answer)
    return NO_REPLY


def _analyze(ctx: Context, params: Params, url: str, analysis: Analysis) -> dict:
    try:
        check_url(url)
    except NetError as err:
        raise EngineError(FAILED, str(err), "url")
    web = analysis.session(lambda: session(params))
    try:
        res = resolve(web, url)
    except (NetError, NotMedia) as err:
        raise web_error(err)

    result = {"url": url, "availableQualities": [], "probed": False, "isListing": res.is_listing,
              "listingKind": res.listing_kind if res.is_listing else "", "title": res.title,
              "webpageUrl": res.webpage_url or res.final_url or url, "extractor": "generic"}
    if res.channel:
        result["channel"] = res.channel
    if res.thumbnail:
        result["thumbnail"] = res.thumbnail
    if res.is_listing:
        result["playlist"] = res.title
        result["sourceLabel"] = f"{len(res.entries)} items"
        return result

    best = pick_source(res.sources, C.QUALITIES[0], False, "", dict(C.QUALITY_HEIGHTS))
    manifest = None
    why = ""
    if res.kind == "stream":
        # Read once: a manifest that tells too little here is probed from the same reading.
        try:
            manifest = manifests.load(web, best.url, res.manifest if res.final_url == best.url else None)
        except (NetError, streammodel.ManifestError) as err:
            ctx.log(f"manifest of {best.url} not read: {err}")
            why = str(err)
        if manifest is not None and _describe_stream(web, manifest, result):
            if res.tracks and "subtitleLanguages" not in result:
                result["subtitleLanguages"] = _languages(t.lang for t in res.tracks)
            return result
    qualities = {tier_for_height(s.height) for s in res.sources if s.height}
    info = None
    if not why:
        info, why = _probed(ctx, web, best.url, manifest)
    if res.kind == "stream" and info is None and why:
        # A stream tells nothing of itself but through its playlist and segments: never an empty answer.
        raise EngineError(FAILED, f"The stream cannot be analysed: {why[0].lower() + why[1:]}", "stream")
    if info is not None:
        if info.duration and not result.get("isLive"):  # a live stream has no length yet
            result["duration"] = info.duration
        if info.has_video:
            qualities.add(info.quality)
        if info.has_audio:
            qualities.add(C.QUALITIES[-1])
        if info.label():
            result["sourceLabel"] = info.label()
        result["probed"] = True
    elif qualities:
        result["probed"] = True  # the page names its qualities
    if any(s.kind == "audio" for s in res.sources) or (qualities and info is None):
        qualities.add(C.QUALITIES[-1])
    result["availableQualities"] = _order(qualities)
    if res.tracks:
        result["subtitleLanguages"] = _languages(t.lang for t in res.tracks)
    result["extractor"] = {"media": "direct" if res.final_url == best.url else "html5", "stream": "hls"}.get(res.kind,
                                                                                                         "generic")
    return result
