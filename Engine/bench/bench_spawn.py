#!/usr/bin/env python3
"""The cost of starting a program tied to the engine's life (processes.popen) beside a plain start, in a
process the size of a busy engine (150 MB written, eight threads), with the time and the processor time
of each start.

Run from Engine/: python3 bench/bench_spawn.py [starts].
"""
import os
import resource
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from vamber_engine import processes  # noqa: E402


def cpu() -> float:
    """Processor seconds of this process and of its ended children."""
    own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def measure(name: str, start, starts: int) -> None:
    began, used = time.monotonic(), cpu()
    for _ in range(starts):
        start()
    each = 1000 / starts
    print(f"{name:<28} {(time.monotonic() - began) * each:6.1f} ms  {(cpu() - used) * each:6.1f} ms of processor")


def main():
    starts = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    held = [bytearray(1 << 20) for _ in range(150)]
    for block in held:
        block[::4096] = b"x" * len(block[::4096])
    stop = threading.Event()
    threads = [threading.Thread(target=stop.wait) for _ in range(8)]
    for thread in threads:
        thread.start()
    try:
        print(f"{starts} starts of `true`, per start:")
        measure("plain subprocess.run", lambda: subprocess.run(["true"]), starts)
        measure("processes.run (setpriv)", lambda: processes.run(["true"]), starts)
        tie = processes._tie(os.getpid())
        processes._PRCTL = processes._PRCTL or processes._prctl()
        measure("preexec_fn (the fallback)", lambda: subprocess.run(["true"], preexec_fn=tie), starts)
    finally:
        stop.set()


if __name__ == "__main__":
    main()
