"""thumbnail.resolve: a local JPEG or PNG for a thumbnail address, a page, or a media file."""

import hashlib
import os
from typing import Any
from pathlib import Path

from .. import media, pages
from ..context import Context
from ..finish import store_image
from ..errors import FAILED, UNAVAILABLE, EngineError
from ..net import NetError, check_url
from ..netservices import session
from ..params import Params
from ..registry import method
from ..relay import Relay
from ..resolve import NotMedia, disguised_message, resolve

IMAGE_LIMIT = 16 << 20


def _cached(base: Path):
    for ext in (".jpg", ".png"):
        candidate = base.with_suffix(ext)
        if candidate.exists() and candidate.stat().st_size > 0:
            return str(candidate)
    return None


def _key(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:40]


def _from_address(web, url: str, base: Path, pictures_only: bool = False):
    """An image address, a page with og:image, or a media address (a frame of it); with
    pictures_only, an image address alone."""
    with web.open(url) as resp:
        ctype = resp.content_type
        if ctype.startswith("image/"):
            data = resp.read_whole(IMAGE_LIMIT, f"The picture at {url}")
            return store_image(data, base)
        final = resp.url
    if pictures_only:
        return None
    kind = pages.media_kind(ctype, final)
    if kind == "video":
        relay = Relay(web, final)
        with relay as address:
            try:
                media.extract_frame(address, str(base.with_suffix(".jpg")), 1.0)
            except media.ToolFailed:
                if relay.refused:
                    raise NotMedia(disguised_message(final, relay.refused))
                raise
        return base.with_suffix(".jpg")
    res = resolve(web, url)
    if res.thumbnail and res.thumbnail != url:
        with web.open(res.thumbnail) as resp:
            return store_image(resp.read_whole(IMAGE_LIMIT, f"The picture at {res.thumbnail}"), base)
    return None


def _from_file(cache: Path, media_path: str) -> str:
    st = os.stat(media_path)
    base = cache / _key(f"file:{media_path}:{st.st_mtime_ns}:{st.st_size}")
    hit = _cached(base)
    if hit:
        return hit
    info = media.probe(media_path)
    at = min(max(info.duration * 0.1, 0.0), 10.0) if info.duration else 1.0
    dest = base.with_suffix(".jpg")
    media.extract_frame(media_path, str(dest), at)
    return str(dest)


@method("thumbnail.resolve", pool="web")
def resolve_thumbnail(ctx: Context, params: Params) -> Any:
    url = params.str("url", "").strip()
    media_path = params.str("mediaPath", "").strip()
    page_url = params.str("pageUrl", "").strip()
    params.str("cookieSource", "None")
    cache = Path(ctx.support.subdir("thumbnails"))
    problems = []

    local = bool(media_path) and os.path.isfile(media_path)
    if local and pages.extension(media_path) in (".jpg", ".jpeg", ".png"):
        return {"path": media_path}
    addresses = [a for a in (url, page_url) if a]
    for address in addresses:
        hit = _cached(cache / _key("url:" + address))
        if hit:
            return {"path": hit}
    if local:
        # The file is here: its picture comes from it, not from the address it was downloaded from.
        try:
            return {"path": _from_file(cache, media_path)}
        except media.MissingTool as err:
            raise EngineError(UNAVAILABLE, str(err), err.program)
        except (media.ToolFailed, OSError) as err:
            problems.append(str(err))
        addresses = [url] if url else []  # a picture address may still give one (sound alone)
    elif media_path:
        problems.append(f"{media_path} is not there any more.")
    for address in addresses:
        base = cache / _key("url:" + address)
        try:
            check_url(address)
            web = session(params)
            made = _from_address(web, address, base, pictures_only=local)
            if made:
                return {"path": str(made)}
        except (NetError, NotMedia, media.ToolFailed, media.MissingTool) as err:
            problems.append(str(err))
    if not problems:
        raise EngineError(FAILED, "There is no thumbnail to show.", "none")
    raise EngineError(FAILED, "No thumbnail could be made: " + " ".join(problems), "thumbnail")
