"""Programs the engine starts (ffmpeg, ffprobe, a recognizer, a helper of the desktop) end with it.

Each is started with a parent-death signal: the kernel sends it SIGKILL when the engine dies, however
it dies (a kill, a crash, os._exit). On Linux that signal follows the thread that started the child,
not the process, so a child is always waited for by the thread that started it (every start here
blocks that thread until the child has ended, or hands the Popen to a caller that waits for it on
the same thread); a thread that ended without waiting leaves nothing worth keeping running.
"""

from __future__ import annotations

import ctypes
import os
import signal
import subprocess
from typing import Optional

PR_SET_PDEATHSIG = 1


def _prctl():
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        prctl = libc.prctl
    except (OSError, AttributeError):
        return None  # not Linux: nothing ties a child to the engine
    prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    prctl.restype = ctypes.c_int
    return prctl


_PRCTL = _prctl()


def _tie(engine: int):
    """What the child runs before its program: the signal asked for, then a check that the engine did
    not die before it was (then no signal would ever come)."""
    def tie() -> None:
        if _PRCTL is not None:
            _PRCTL(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != engine:
            os._exit(127)
    return tie


def popen(cmd: list[str], **options) -> subprocess.Popen:
    """subprocess.Popen tied to the engine's life. The calling thread must be the one that waits for it."""
    return subprocess.Popen(cmd, preexec_fn=_tie(os.getpid()), **options)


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
