"""Programs the engine starts end with it, however it ends, and are started as cheaply as a plain start;
one whose engine is already gone never runs."""
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
from pathlib import Path
from unittest import mock

ENGINE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ENGINE))
sys.path.insert(0, str(ENGINE / "tests"))

from fixtures.liveness import alive  # noqa: E402
from vamber_engine import processes  # noqa: E402

# Stands in for the engine: starts `sleep` the engine's way, says its process id, and waits to be killed.
PARENT = textwrap.dedent("""
    import sys, time
    sys.path.insert(0, {engine!r})
    from vamber_engine import processes
    if {fallback}:
        processes._SETPRIV = None
        processes._PRCTL = processes._prctl()
    child = processes.popen(["sleep", "60"])
    print(child.pid, flush=True)
    time.sleep(60)
""")


def command_line(pid: int) -> list[bytes]:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            words = f.read().split(b"\0")[:-1]
    except OSError:
        return []
    return [os.path.basename(words[0])] + words[1:] if words else []


class TiedProgramsTest(unittest.TestCase):
    def test_a_program_ends_when_the_engine_is_killed(self):
        for fallback in (False, True):
            with self.subTest("preexec_fn" if fallback else "setpriv"):
                parent = subprocess.Popen([sys.executable, "-c", PARENT.format(engine=str(ENGINE), fallback=fallback)],
                                          stdout=subprocess.PIPE, text=True)
                self.addCleanup(parent.wait)
                self.addCleanup(parent.kill)
                child = int(parent.stdout.readline())
                self.addCleanup(lambda pid=child: alive(pid) and os.kill(pid, signal.SIGKILL))
                # Once started, the process is the program itself, not a wrapper waiting for it.
                deadline = time.monotonic() + 10
                while command_line(child) != [b"sleep", b"60"] and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(command_line(child), [b"sleep", b"60"])
                parent.kill()
                deadline = time.monotonic() + 10
                while alive(child) and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertFalse(alive(child), "the program outlived the engine")

    def test_a_program_whose_engine_is_gone_never_runs(self):
        # As if the engine had died before the child could ask for the signal: its parent is not the engine.
        with tempfile.TemporaryDirectory() as folder:
            mark = Path(folder) / "ran"
            with mock.patch.object(processes.os, "getpid", return_value=os.getpid() + 1_000_000):
                done = processes.run(["touch", str(mark)])
            self.assertEqual(done.returncode, 127)
            self.assertFalse(mark.exists())

    def test_output_status_and_a_missing_program_are_as_a_plain_start_gives_them(self):
        done = processes.run(["sh", "-c", 'printf "%s" "$1"; exit 3', "sh", "a b"], capture_output=True)
        self.assertEqual((done.returncode, done.stdout, done.args[0]), (3, b"a b", "sh"))
        with self.assertRaises(FileNotFoundError):
            processes.run(["no-such-program-here"])
        with self.assertRaises(FileNotFoundError):
            processes.run(["sh"], env={"PATH": "/nowhere"})


if __name__ == "__main__":
    unittest.main()
