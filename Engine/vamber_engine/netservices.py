"""The engine-wide objects of the download side (library, download manager, the origins of picked
addresses) and the helpers the methods that reach the web share: one session per request with the
request's cookie file, and the mapping of failures to error replies.

The methods build on this module, never the other way: what a download hands on when it ends is
given to it by the methods that take it (`after_downloads`)."""

from __future__ import annotations

import os
from typing import Callable, Optional

from . import constants as C
from .context import Context
from .downloader import DownloadManager
from .errors import FAILED, UNAVAILABLE, EngineError
from .librarydb import Library
from .net import NetError, Session
from .origins import Origins
from .params import Params
from .resolve import NotMedia


class _AfterDownloads:
    """Who is told of each finished download, and the language of the source's subtitles it is given."""

    def __init__(self):
        self.finished: Callable[[Context, dict], None] = lambda ctx, done: None
        self.subtitle_language: Callable[[Context], Optional[str]] = lambda ctx: None


_after = _AfterDownloads()


def after_downloads(finished: Callable[[Context, dict], None],
                    subtitle_language: Callable[[Context], Optional[str]]) -> None:
    """Hands every finished download to finished(ctx, done), with the source's subtitles in
    subtitle_language(ctx) when it names one (set once, by the methods that take them)."""
    _after.finished = finished
    _after.subtitle_language = subtitle_language


def library(ctx: Context) -> Library:
    return ctx.shared("library", lambda: Library(os.path.join(str(ctx.support.path), "library.sqlite3")))


def origins(ctx: Context) -> Origins:
    return ctx.shared("origins", lambda: Origins(str(ctx.support.path), ctx.log))


def downloads(ctx: Context) -> DownloadManager:
    def make() -> DownloadManager:
        manager = DownloadManager(ctx.support.subdir("downloads"), library(ctx), ctx.emit, dict(C.QUALITY_HEIGHTS),
                                  lambda: ctx.settings.get("outputDir"), ctx.log, C.DOWNLOAD_WORKERS,
                                  lambda: ctx.settings.get("language"),
                                  lambda done: _after.finished(ctx, done),
                                  lambda: _after.subtitle_language(ctx),
                                  lambda url: origins(ctx).lookup(url), **test_timing(ctx))
        # Running downloads are paused at exit, so their partial files stay resumable.
        ctx.on_shutdown(manager.stop_all)
        return manager
    return ctx.shared("downloads", make)


def test_timing(ctx: Context) -> dict:
    """Shorter waits between tries, a shorter wait for a stalled server and a shorter bound on the look at
    an added address, for the tests (heeded in test mode only)."""
    if not ctx.test_mode:
        return {}
    timing = {}
    for name, key in (("VAMBER_TEST_RETRY_BASE", "retry_base"), ("VAMBER_TEST_STALL_SECONDS", "stall_seconds"),
                      ("VAMBER_TEST_LOOK_SECONDS", "look_seconds")):
        try:
            timing[key] = float(os.environ[name])
        except (KeyError, ValueError):
            pass
    return timing


def session(params: Params) -> Session:
    """A session carrying the cookies of "cookiesFile" (an empty name: no cookies)."""
    cookies_file = params.str("cookiesFile", "")
    try:
        return Session(cookies_file)
    except NetError as err:
        raise EngineError(UNAVAILABLE, str(err), "cookiesFile")


def web_error(err: Exception) -> EngineError:
    if isinstance(err, NetError):
        return EngineError(FAILED, str(err), err.kind)
    if isinstance(err, NotMedia):
        return EngineError(FAILED, str(err), "not-media")
    return EngineError(FAILED, str(err))
