"""The batch queue the application saves and restores across launches, with the batch field's text: the
addresses pasted and not yet queued (still being looked at, or given back to the field).

Reading and writing queue.json happen in order on one lane of their own, off the thread that reads
requests: a slow disk never holds up a pause or a cancel, saves land in the order they were sent (the
last one wins), and a load sees every save sent before it.
"""

import os
import threading
import time
from typing import Any, Optional

from .. import logs
from ..context import Context
from ..errors import params_error
from ..netservices import downloads
from ..params import Params
from ..registry import NO_REPLY, method
from ..support import SupportDir, atomic_write_json, copy_aside, read_json_file, save_json
from ..workers import SerialLane

logger = logs.get(__name__)

FILE_NAME = "queue.json"
DRAIN_SECONDS = 5.0

# The saved row, in the order the application writes it.
ROW_KEYS = [("url", str), ("title", str), ("quality", str), ("container", str), ("audio_only", bool),
            ("thumb_url", str), ("playlist", str), ("channel", str), ("status", str)]
# Written since rows keep their job's id and whole format; rows saved before lack them. A job's chosen
# folder and file name, the failure a failed row shows, and whether the job is lent the built-in browser's
# cookies (not the cookies: the application exports them when the job runs) are kept as they came.
OPTIONAL_KEYS = [("id", str), ("subtitleMode", str), ("videoCodec", str), ("saveThumbnail", bool),
                 ("embedCover", bool), ("outputDir", str), ("fileName", str), ("reason", str),
                 ("browserCookies", bool)]


class RowError(ValueError):
    def __init__(self, key, problem):
        super().__init__(f"{key} {problem}")
        self.key = key
        self.problem = problem


def _kind_name(kind):
    return "boolean" if kind is bool else "string"


def check_row(row: Any, where: str) -> dict:
    """The row with its nine keys and those of the optional ones it has; a RowError naming the bad key
    otherwise. Other keys are dropped."""
    if not isinstance(row, dict):
        raise RowError(where, "must be an object")
    clean = {}
    for key, kind in ROW_KEYS:
        value = row.get(key)
        if value is None:
            raise RowError(f"{where}.{key}", "is missing")
        if not isinstance(value, kind):
            raise RowError(f"{where}.{key}", f"must be a {_kind_name(kind)}")
        clean[key] = value
    for key, kind in OPTIONAL_KEYS:
        value = row.get(key)
        if value is None:
            continue
        if not isinstance(value, kind):
            raise RowError(f"{where}.{key}", f"must be a {_kind_name(kind)}")
        clean[key] = value
    return clean


def _valid_file(value):
    return isinstance(value, dict) and isinstance(value.get("items"), list)


def _saved_at(stored: dict, path: str) -> Optional[float]:
    """When the application's queue was taken: the stamp of the save, else (a file written before saves
    had one) the file's time; None when there is no saved queue."""
    stamp = stored.get("savedAt")
    if isinstance(stamp, (int, float)) and not isinstance(stamp, bool):
        return float(stamp)
    try:
        return os.stat(path).st_mtime
    except OSError:
        return None


def load(support: SupportDir) -> tuple[list, int]:
    """The readable rows of the saved queue and how many were not."""
    rows, skipped, _, _ = load_stamped(support)
    return rows, skipped


def _batch_text(stored: dict) -> str:
    text = stored.get("batchText")
    return text if isinstance(text, str) else ""


def load_stamped(support: SupportDir) -> tuple[list, int, Optional[float], str]:
    """The readable rows of the saved queue, how many were not, when it was saved and the batch field's
    text. A file that is not a queue at all is moved aside; one with some bad rows is copied aside and
    keeps only its good rows, so one damaged row never costs the others."""
    path = support.file(FILE_NAME)
    stored = read_json_file(path, {"items": []}, _valid_file)
    items = stored["items"]
    saved_at = _saved_at(stored, path)
    batch_text = _batch_text(stored)
    rows, skipped = [], 0
    for i, row in enumerate(items):
        try:
            rows.append(check_row(row, f"items[{i}]"))
        except RowError as exc:
            skipped += 1
            if skipped == 1:
                logger.warning(f"{FILE_NAME}: row skipped, {exc}")
    if skipped:
        logger.warning(f"{FILE_NAME}: {skipped} of {len(items)} rows could not be read and were skipped")
        if copy_aside(path, f"{skipped} unreadable rows") is not None:
            try:
                atomic_write_json(path, _stored(rows, saved_at, batch_text))
            except OSError as exc:
                logger.error(f"cannot write {path}: {exc}")
    return rows, skipped, saved_at, batch_text


def _stored(rows: list, saved_at: Optional[float], batch_text: str = "") -> dict:
    stored = {"items": rows} if saved_at is None else {"items": rows, "savedAt": saved_at}
    if batch_text:
        stored["batchText"] = batch_text
    return stored


def lane(ctx: Context) -> SerialLane:
    return ctx.shared("queue.lane", lambda: _open_lane(ctx))


def _open_lane(ctx):
    made = SerialLane("queue-file")
    # Saves already answered or still waiting land before the engine exits.
    ctx.on_shutdown(lambda: made.drain(DRAIN_SECONDS))
    return made


def _skipped(ctx: Context) -> list:
    """Rows skipped since the engine started (changed in the lane only)."""
    return ctx.shared("queue.skipped", lambda: [0])


def check_stored(ctx: Context, timeout: float = 10.0) -> None:
    """Reads the saved queue once in its lane (after any save already sent), so a damaged file is set
    aside when the engine starts rather than when the queue is first asked for."""
    done = threading.Event()

    def read():
        try:
            _skipped(ctx)[0] += load(ctx.support)[1]
        finally:
            done.set()

    lane(ctx).submit(read)
    done.wait(timeout)


@method("queue.load")
def queue_load(ctx: Context, params: Params) -> Any:
    def read():
        rows, skipped, saved_at, batch_text = load_stamped(ctx.support)
        skipped += _skipped(ctx)[0]
        # A partial download belongs to nobody any more when its job is in no saved row, whatever the
        # row's status, and the queue was taken after the download last changed: the application saw
        # it and let it go. One started after that save may still be in the window (the engine
        # stopped before the next save landed), so it stays; with no saved queue nothing goes.
        if saved_at is not None:
            ids = {row["id"] for row in rows if row.get("id")}
            downloads(ctx).forget_others(ids, saved_at)
        reply = {"items": rows}
        if skipped:
            reply["skipped"] = skipped
        if batch_text:
            reply["batchText"] = batch_text
        return reply

    lane(ctx).submit(lambda: ctx.answer(read))
    return NO_REPLY


@method("queue.save")
def queue_save(ctx: Context, params: Params) -> Any:
    # Taken as the request is read, so a download started after it is always newer.
    saved_at = time.time()
    items = params.list("items")
    rows = []
    for i, row in enumerate(items):
        try:
            rows.append(check_row(row, f"items[{i}]"))
        except RowError as exc:
            raise params_error(exc.key, exc.problem)
    # Optional: sent by applications that keep the batch field's text with the queue.
    batch_text = params.str("batchText", "")

    def write():
        ctx.engine.checkpoint("queue.write")
        save_json(ctx.support.file(FILE_NAME), _stored(rows, saved_at, batch_text), "The queue")
        return {"saved": len(rows)}

    lane(ctx).submit(lambda: ctx.answer(write))
    return NO_REPLY
