"""The support folder: its lock, atomic writes and unreadable files."""
import glob
import io
import os
import signal
import tempfile
import unittest
from contextlib import redirect_stderr
from unittest import mock

from tests.harness import EngineTestCase
from vamber_engine import support
from vamber_engine.support import SupportBusy, SupportDir, atomic_write_json, read_json_file


class LockTest(EngineTestCase):
    def test_second_engine_on_the_same_folder_exits_with_status_2(self):
        first = self.start()
        second = self.start(wait_ready=False)
        self.assertEqual(second.wait_exit(), 2)
        self.assertIsNone(second.next_message())  # it wrote nothing on stdout
        self.assertIn(b"support folder", second.stderr)
        self.assertIn("engineVersion", first.result("hello"))  # the first is untouched

    def test_lock_is_released_when_the_holder_dies(self):
        first = self.start()
        first.proc.send_signal(signal.SIGKILL)
        first.wait_exit()
        again = self.start()
        self.assertIn("engineVersion", again.result("hello"))

    def test_default_folder_follows_xdg_data_home(self):
        cases = [
            ({"VAMBER_SUPPORT_DIR": "/x/y"}, "/x/y"),
            ({"VAMBER_SUPPORT_DIR": "", "XDG_DATA_HOME": "/data"}, "/data/vamber"),
            ({"VAMBER_SUPPORT_DIR": "", "XDG_DATA_HOME": "", "HOME": "/home/u"}, "/home/u/.local/share/vamber"),
            ({"VAMBER_SUPPORT_DIR": "", "XDG_DATA_HOME": "relative", "HOME": "/home/u"},
             "/home/u/.local/share/vamber"),
        ]
        for env, expected in cases:
            with self.subTest(env=env), mock.patch.dict(os.environ, env):
                self.assertEqual(support.default_support_dir(), expected)

    def test_in_process_lock_refuses_a_second_holder(self):
        a, b = SupportDir(self.support), SupportDir(self.support)
        a.acquire()
        with self.assertRaises(SupportBusy):
            b.acquire()
        a.release()
        b.acquire()
        b.release()


class PrivacyTest(EngineTestCase):
    """The support folder keeps addresses as typed, passwords and tokens included: other users reach
    nothing in it."""

    def setUp(self):
        super().setUp()
        # What a desktop session usually has: files readable by everyone unless made otherwise.
        self._umask = os.umask(0o022)

    def tearDown(self):
        os.umask(self._umask)
        super().tearDown()

    def mode(self, *names):
        return oct(os.lstat(os.path.join(self.support, *names)).st_mode & 0o777)

    def test_what_an_older_version_left_open_is_closed_at_start(self):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(os.path.join(outside, "folder"))
        with open(os.path.join(outside, "file"), "w") as f:
            f.write("not the engine's")
        os.chmod(os.path.join(outside, "folder"), 0o755)
        os.chmod(os.path.join(outside, "file"), 0o644)
        files = {"library.sqlite3": 0o644, "library.sqlite3-wal": 0o644, "library.sqlite3-shm": 0o644,
                 "search.sqlite": 0o666, "kept.json": 0o640, os.path.join("thumbnails", "a.jpg"): 0o644,
                 os.path.join("reports", "report.json"): 0o604, "private.json": 0o600, "tool": 0o755}
        os.makedirs(os.path.join(self.support, "thumbnails"))
        os.makedirs(os.path.join(self.support, "reports"))
        for name, mode in files.items():
            with open(os.path.join(self.support, name), "w") as f:
                f.write("x")
            os.chmod(os.path.join(self.support, name), mode)
        for folder in ("", "thumbnails", "reports"):
            os.chmod(os.path.join(self.support, folder), 0o755)
        # Links planted in the folder lead nowhere: what they point at keeps its modes.
        os.symlink(os.path.join(outside, "file"), os.path.join(self.support, "file-link"))
        os.symlink(os.path.join(outside, "folder"), os.path.join(self.support, "folder-link"))

        engine = self.start()
        self.assertIn("engineVersion", engine.result("hello"))

        for folder in ("", "thumbnails", "reports"):
            self.assertEqual(self.mode(folder), oct(0o700), folder)
        expected = {name: 0o700 if name == "tool" else 0o600 for name in files}
        self.assertEqual({name: self.mode(name) for name in files},
                         {name: oct(mode) for name, mode in expected.items()})
        self.assertEqual(oct(os.stat(os.path.join(outside, "file")).st_mode & 0o777), oct(0o644))
        self.assertEqual(oct(os.stat(os.path.join(outside, "folder")).st_mode & 0o777), oct(0o755))

    def test_new_databases_are_private(self):
        engine = self.start()
        engine.result("library.list", {"limit": 10, "offset": 0})
        engine.result("search.status")
        made = sorted(name for name in os.listdir(self.support)
                      if name.startswith(("library.sqlite3", "search.sqlite")))
        self.assertIn("library.sqlite3", made)
        self.assertIn("library.sqlite3-wal", made)
        self.assertIn("search.sqlite", made)
        self.assertEqual({name: self.mode(name) for name in made}, {name: oct(0o600) for name in made})
        self.assertEqual(self.mode(), oct(0o700))


class FileTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.tmp.name, "state.json")

    def tearDown(self):
        self.tmp.cleanup()

    def test_atomic_write_replaces_whole_file_and_leaves_no_temporaries(self):
        atomic_write_json(self.path, {"a": 1})
        atomic_write_json(self.path, {"b": "é"})
        self.assertEqual(read_json_file(self.path, None), {"b": "é"})
        self.assertEqual(os.listdir(self.tmp.name), ["state.json"])

    def test_failed_write_keeps_the_old_content(self):
        atomic_write_json(self.path, {"a": 1})
        for bad in ({"x": float("nan")}, {"x": object()}):
            with self.subTest(bad=bad), self.assertRaises((ValueError, TypeError)):
                atomic_write_json(self.path, bad)
        with mock.patch("os.replace", side_effect=OSError("disk full")), self.assertRaises(OSError):
            atomic_write_json(self.path, {"a": 2})
        self.assertEqual(read_json_file(self.path, None), {"a": 1})
        self.assertEqual(os.listdir(self.tmp.name), ["state.json"])

    def test_unreadable_file_is_moved_aside_and_reported(self):
        cases = [
            ("not json", b"{oops", None),
            ("truncated", b'{"a": [1, 2', None),
            ("nan", b'{"a": NaN}', None),
            ("not utf-8", b'{"a": "\xff"}', None),
            ("wrong shape", b"[1, 2]", lambda v: isinstance(v, dict)),
        ]
        for label, data, validate in cases:
            with self.subTest(label):
                for old in glob.glob(self.path + "*"):
                    os.unlink(old)
                with open(self.path, "wb") as f:
                    f.write(data)
                err = io.StringIO()
                with redirect_stderr(err):
                    value = read_json_file(self.path, {"default": True}, validate)
                self.assertEqual(value, {"default": True})
                self.assertFalse(os.path.exists(self.path))
                aside = glob.glob(self.path + ".corrupt-*")
                self.assertEqual(len(aside), 1)
                with open(aside[0], "rb") as f:
                    self.assertEqual(f.read(), data)  # kept byte for byte
                self.assertIn("state.json", err.getvalue())

    def test_missing_file_gives_the_default_silently(self):
        err = io.StringIO()
        with redirect_stderr(err):
            self.assertEqual(read_json_file(self.path, []), [])
        self.assertEqual(err.getvalue(), "")

    def test_two_corrupt_files_in_one_second_both_survive(self):
        for data in (b"{1", b"{2"):
            with open(self.path, "wb") as f:
                f.write(data)
            with redirect_stderr(io.StringIO()):
                read_json_file(self.path, None)
        self.assertEqual(len(glob.glob(self.path + ".corrupt-*")), 2)


if __name__ == "__main__":
    unittest.main()
