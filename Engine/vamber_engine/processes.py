"""Programs the engine starts (ffmpeg, ffprobe, a recognizer, a helper of the desktop) end with it.

Each is started with a parent-death signal: the kernel sends it SIGKILL when the engine dies, however
it dies (a kill, a crash, os._exit). On Linux that signal follows the thread that started the child,
not the process, so a child is always waited for by the thread that started it (every start here
blocks that thread until the child has ended, or hands the Popen to a caller that waits for it on
the same thread); a thread that ended without waiting leaves nothing worth keeping running.
"""

from __future__ import annotations

import ctypes
import errno
import os
import shutil
import signal
import subprocess
from typing import Optional

PR_SET_PDEATHSIG = 1
# Asks for the signal and then runs the program in the same process. A Python function run in the child
# instead (preexec_fn) makes every start a full fork of the engine: about 22 ms a start in a busy engine,
# where this takes about 6 (bench/bench_spawn.py).
_SETPRIV = shutil.which("setpriv")
# Run by the shell setpriv starts: ends at once when the engine died before the signal was asked for
# (then none would ever come), else becomes the program. $0 is the engine's process id.
_CHECK = 'test "$PPID" = "$0" || exit 127; exec "$@"'


def _prctl():
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        prctl = libc.prctl
    except (OSError, AttributeError):
        return None  # not Linux: nothing ties a child to the engine
    prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    prctl.restype = ctypes.c_int
    return prctl


_PRCTL = None if _SETPRIV else _prctl()


def _tie(engine: int):
    """What the child runs before its program where setpriv is missing: the signal asked for, then the
    same check as _CHECK."""
    def tie() -> None:
        if _PRCTL is not None:
            _PRCTL(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != engine:
            os._exit(127)
    return tie


def popen(cmd: list[str], **options) -> subprocess.Popen:
    """subprocess.Popen tied to the engine's life. The calling thread must be the one that waits for it."""
    if _SETPRIV is None:
        return subprocess.Popen(cmd, preexec_fn=_tie(os.getpid()), **options)
    env = options.get("env")
    program = shutil.which(cmd[0], path=env.get("PATH") if env is not None else None)
    if program is None:  # as Popen says it, not as the shell would
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), cmd[0])
    tied = [_SETPRIV, "--pdeathsig", "KILL", "--", "/bin/sh", "-c", _CHECK, str(os.getpid()), program, *cmd[1:]]
    return subprocess.Popen(tied, **options)


def run(cmd: list[str], timeout: Optional[float] = None, capture_output: bool = False,
        **options) -> subprocess.CompletedProcess:
    """subprocess.run tied to the engine's life: waits for the program, kills it at the timeout (raising
    subprocess.TimeoutExpired) or when the wait is interrupted."""
    if capture_output:
        options["stdout"] = options["stderr"] = subprocess.PIPE
    with popen(cmd, **options) as proc:
        out, err = finish(proc, timeout)
    return subprocess.CompletedProcess(cmd, proc.returncode, out, err)


def finish(proc: subprocess.Popen, timeout: Optional[float] = None) -> tuple:
    """proc's output once it ends; it is killed at the timeout (raising subprocess.TimeoutExpired) or
    when the wait is interrupted."""
    try:
        return proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise
    except BaseException:
        proc.kill()
        raise
