"""The support folder: where everything the engine persists lives, guarded by a lock."""
from __future__ import annotations

import fcntl
import json
import os
import shutil
import signal
import stat
import tempfile
import threading
import time
from typing import Any, Callable, Optional

from . import jsonio, lifeline, logs

logger = logs.get(__name__)

LOCK_NAME = "engine.lock"


def default_support_dir() -> str:
    configured = os.environ.get("VAMBER_SUPPORT_DIR", "")
    if configured:
        return os.path.abspath(os.path.expanduser(configured))
    data_home = os.environ.get("XDG_DATA_HOME", "")
    if not data_home or not os.path.isabs(data_home):
        data_home = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data_home, "vamber")


class SupportBusy(Exception):
    """Another engine holds the lock on this support folder."""


class SupportDir:
    def __init__(self, path):
        self.path = path
        self._lock_fd = None

    def file(self, *names: str) -> str:
        return os.path.join(self.path, *names)

    def subdir(self, *names: str) -> str:
        """A folder inside the support folder, created on first use."""
        path = os.path.join(self.path, *names)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def acquire(self) -> None:
        """Creates the folder and takes its lock; raises SupportBusy when another engine holds it. An
        engine left behind by an application that is gone is ended first: only a live copy of the
        application keeps the folder from this one."""
        os.makedirs(self.path, mode=0o700, exist_ok=True)
        close_to_others(self.path)
        fd = os.open(self.file(LOCK_NAME), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            if not _try_lock(fd) and not _take_from_abandoned(fd):
                raise SupportBusy(self.path)
        except BaseException:
            os.close(fd)
            raise
        # Who holds the lock, so that a later start can tell whether its application still runs.
        me = lifeline.process_facts("self")
        record = {"pid": os.getpid(), "parent": os.getppid(), "started": me[1] if me else 0}
        os.ftruncate(fd, 0)
        os.pwrite(fd, (json.dumps(record) + "\n").encode(), 0)
        self._lock_fd = fd

    def release(self) -> None:
        if self._lock_fd is not None:
            os.close(self._lock_fd)
            self._lock_fd = None


def create_private(path: str) -> None:
    """Creates `path` empty and 0600 when it is missing, so that what opens it next (SQLite, which gives
    its journal the database's mode) never makes it readable by others."""
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600))
    except FileExistsError:
        pass


def close_to_others(root: str) -> None:
    """Takes every permission of other users from the support folder and what is in it: an older version
    left them readable, and they keep addresses as typed, passwords and tokens included. The folder is
    the configured one, links and all; inside it no symbolic link is followed."""
    try:
        top = os.open(root, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError as exc:
        logger.error(f"cannot close the support folder to other users: {exc}")
        return
    try:
        _close_fd(top)
        for _, _, files, folder in os.fwalk(".", dir_fd=top, follow_symlinks=False):
            _close_fd(folder)
            for name in files:
                _close_file(name, folder)
    except OSError as exc:
        logger.error(f"cannot close the support folder to other users: {exc}")
    finally:
        os.close(top)


def _close_fd(fd: int) -> None:
    facts = os.fstat(fd)
    if facts.st_uid == os.getuid() and facts.st_mode & 0o077:
        os.fchmod(fd, stat.S_IMODE(facts.st_mode) & 0o700)


def _close_file(name: str, folder: int) -> None:
    try:
        facts = os.stat(name, dir_fd=folder, follow_symlinks=False)
        if not stat.S_ISREG(facts.st_mode) or not facts.st_mode & 0o077:
            return
        # Opened without following a link, and checked to be the file looked at: a file put in its
        # place meanwhile is left alone.
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
    except OSError as exc:
        logger.warning(f"cannot close {name} to other users: {exc}")
        return
    try:
        if os.path.samestat(facts, os.fstat(fd)):
            _close_fd(fd)
    except OSError as exc:
        logger.warning(f"cannot close {name} to other users: {exc}")
    finally:
        os.close(fd)


HOLDER_READ_SECONDS = 1.0
HOLDER_END_SECONDS = 5.0


def _try_lock(fd: int) -> bool:
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    return True


def _read_holder(fd: int) -> Optional[dict]:
    try:
        record = json.loads(os.pread(fd, 4096, 0).decode("utf-8"))
    except (OSError, UnicodeDecodeError, ValueError):
        return None
    if not isinstance(record, dict) or not all(
            isinstance(record.get(k), int) and not isinstance(record.get(k), bool) and record[k] > 0
            for k in ("pid", "parent", "started")):
        return None
    return record


def _take_from_abandoned(fd: int) -> bool:
    """Takes the lock from an engine whose application is gone, ending that engine; False when the holder's
    application lives or the holder cannot be told for sure (then it counts as another copy)."""
    deadline = time.monotonic() + HOLDER_READ_SECONDS
    while True:
        holder = _read_holder(fd)
        facts = lifeline.process_facts(holder["pid"]) if holder else None
        # The record names the holder when the process it names started when it says.
        if facts is not None and facts[1] == holder["started"]:
            break
        if _try_lock(fd):
            return True  # the holder ended meanwhile
        # The holder may have taken the lock a moment ago and not written its record yet.
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)
    if facts[0] == holder["parent"]:
        return False
    try:
        if os.stat(f"/proc/{holder['pid']}").st_uid != os.getuid():
            return False
    except OSError:
        return _try_lock(fd)
    return _end_and_take(fd, holder["pid"])


def _end_and_take(fd: int, pid: int) -> bool:
    logger.warning(f"ending engine {pid}, left holding the support folder by an application that is gone")
    try:
        os.kill(pid, signal.SIGKILL)  # it may be stopped: nothing gentler would reach it
    except ProcessLookupError:
        pass
    except OSError as exc:
        logger.error(f"cannot end engine {pid}: {exc}")
        return False
    deadline = time.monotonic() + HOLDER_END_SECONDS
    while not _try_lock(fd):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)
    return True


_write_lock = threading.Lock()


def atomic_write_bytes(path: str | os.PathLike, data: bytes) -> None:
    """Writes a whole file or nothing: a temporary file in the same folder, fsync, rename."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
    try:
        dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(dir_fd)
        finally:
            os.close(dir_fd)
    except OSError:
        pass


def atomic_write_json(path: str | os.PathLike, obj: Any) -> None:
    text = json.dumps(obj, allow_nan=False, ensure_ascii=False, indent=1, sort_keys=False)
    with _write_lock:
        atomic_write_bytes(path, (text + "\n").encode("utf-8"))


def save_json(path: str | os.PathLike, obj: Any, what: str) -> None:
    """atomic_write_json for a handler: a failed write becomes an error reply that says what was lost."""
    from .errors import UNAVAILABLE, EngineError

    try:
        atomic_write_json(path, obj)
    except OSError as exc:
        logger.error(f"cannot write {path}: {exc}")
        raise EngineError(UNAVAILABLE, f"{what} could not be saved: {exc.strerror or exc}", detail=path)


# Stored files found damaged and put aside since the engine started, in the order met: the application
# is told of them ("hello"), so nothing the user kept disappears without a word.
_aside_lock = threading.Lock()
_aside: list[dict] = []


def _aside_name(path: str) -> str:
    stamp = time.strftime("%Y%m%dT%H%M%S", time.gmtime())
    target = f"{path}.corrupt-{stamp}"
    n = 1
    while os.path.lexists(target):
        n += 1
        target = f"{path}.corrupt-{stamp}-{n}"
    return target


def _remember_aside(path: str, target: str) -> None:
    with _aside_lock:
        _aside.append({"file": os.path.abspath(path), "savedAs": os.path.abspath(target)})


def set_aside_in(folder: str) -> list[dict]:
    """The files of `folder` put aside so far, each {"file", "savedAs"}, oldest first."""
    root = os.path.join(os.path.abspath(folder), "")
    with _aside_lock:
        return [dict(entry) for entry in _aside if entry["file"].startswith(root)]


def move_aside(path: str, why: Any, companions: tuple[str, ...] = ()) -> str:
    """Keeps an unreadable file for inspection under a new name instead of losing it. `companions` are
    suffixes of files that belong to it (a database's journal) and move with it."""
    target = _aside_name(path)
    try:
        os.replace(path, target)
        logger.warning(f"{os.path.basename(path)} is unreadable ({why}); moved aside to {os.path.basename(target)}")
    except OSError as exc:
        logger.error(f"{os.path.basename(path)} is unreadable ({why}) and could not be moved aside: {exc}")
        return target
    _remember_aside(path, target)
    for suffix in companions:
        if os.path.lexists(path + suffix):
            try:
                os.replace(path + suffix, target + suffix)
            except OSError as exc:
                logger.error(f"{os.path.basename(path + suffix)} could not be moved aside: {exc}")
    return target


def copy_aside(path: str, why: Any) -> str | None:
    """Keeps a copy of a partly unreadable file before the readable part is written back over it."""
    target = _aside_name(path)
    try:
        shutil.copy2(path, target)
    except OSError as exc:
        logger.error(f"{os.path.basename(path)} is partly unreadable ({why}) and could not be copied aside: {exc}")
        return None
    logger.warning(f"{os.path.basename(path)} is partly unreadable ({why}); a copy is kept as {os.path.basename(target)}")
    _remember_aside(path, target)
    return target


def read_json_file(path: str, default: Any, validate: Callable[[Any], Any] | None = None) -> Any:
    """The file's JSON value, or default when it does not exist.

    A file that is not valid JSON, or that validate() rejects (by returning False or raising
    ValueError/TypeError/KeyError), is moved aside and default is returned.
    """
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return default
    except OSError as exc:
        logger.error(f"cannot read {path}: {exc}")
        return default
    try:
        value = jsonio.loads(data.decode("utf-8"))
        if validate is not None and validate(value) is False:
            raise ValueError("unexpected content")
    except (ValueError, TypeError, KeyError) as exc:
        move_aside(path, exc)
        return default
    return value
