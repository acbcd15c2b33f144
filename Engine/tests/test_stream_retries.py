"""Every part of a stream is tried again by the rule of a plain transfer: a segment, an AES-128 key, an
initialization part or a DASH segment that answers 503 with Retry-After: 1 once is asked again after the
second it names, the parts that came are kept, and the file comes whole. A part that stays busy fails the
job after the rule's tries, naming the part and its last answer."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, streams  # noqa: E402
from fixtures.flaky import Flaky  # noqa: E402
from fixtures.httpserver import KINDS, MediaServer  # noqa: E402
from fixtures.media import dash_files  # noqa: E402
from test_adaptive_hls import decode_errors, offset_video_files  # noqa: E402
from vamber_engine.retries import RETRY_LIMIT  # noqa: E402

BUSY_ONCE = [("status", 503, {"Retry-After": "1"})]


class StreamPartRetryTest(AdaptiveCase):
    def busy(self, prefix, files, names, steps=BUSY_ONCE, srv=None):
        """Serves files under prefix (on srv, else the case's server); each of names answers as steps say
        before it serves its file."""
        srv = srv or self.srv
        flaky = {}
        for name, data in files.items():
            if name in names:
                ctype = HLS if name.endswith(".m3u8") else "application/octet-stream"
                flaky[name] = Flaky(data, list(steps), ctype)
                srv.add(f"{prefix}/{name}", handler=flaky[name])
            else:
                ctype = HLS if name.endswith(".m3u8") else "application/dash+xml" if name.endswith(".mpd") else \
                    "video/mp4"
                srv.add(f"{prefix}/{name}", data, ctype)
        return flaky

    def retries(self, job):
        return [e["params"]["params"] for e in self.eng.events_for(job, "job.log")
                if e["params"]["key"] == "log_download_retry"]

    def test_a_part_busy_once_is_asked_again_after_its_retry_after(self):
        hls = offset_video_files()
        dash = dash_files()
        cases = [("an HLS segment", "/h", hls, ["v10_2.ts"], "v10.m3u8", 10.0, "segment 3 of 5"),
                 ("an AES-128 key", "/k", hls, ["e10.key"], "e10.m3u8", 10.0, "decryption key"),
                 ("an initialization part", "/i", dash, [n for n in dash if n.startswith("init-")], "manifest.mpd",
                  4.0, "initialization part"),
                 ("a DASH segment", "/d", dash, [n for n in dash if n.endswith("-00002.m4s")], "manifest.mpd",
                  4.0, "segment 2 of")]
        for what, prefix, files, names, entry, seconds, part in cases:
            with self.subTest(what):
                flaky = self.busy(prefix, files, names)
                rid, job = self.start_download(self.srv.url(f"{prefix}/{entry}"), fileName=what)
                reply = self.eng.reply(rid, 120)
                self.assertIn("result", reply, reply)
                path = Path(reply["result"]["path"])
                info, video, _, _ = streams(path)
                self.assertEqual(len(video), 1)
                self.assertAlmostEqual(info.duration, seconds, delta=0.6)
                self.assertEqual(decode_errors(path), "")
                asked = {name: f.times for name, f in flaky.items() if f.times}
                self.assertTrue(asked)
                for name, times in asked.items():
                    # Asked once more, after the second the busy answer named; a key once per address.
                    self.assertEqual(len(times), 2, name)
                    self.assertGreaterEqual(times[1] - times[0], 1.0, name)
                said = self.retries(job)
                self.assertTrue(said)
                self.assertTrue(all(line["seconds"] == "1" and "503" in line["message"] for line in said), said)
                self.assertTrue(any(part in line["message"] for line in said), said)

    def test_a_busy_key_and_segment_are_asked_again_whatever_the_servers_framing(self):
        hls = offset_video_files()
        for kind in KINDS:
            with self.subTest(kind), MediaServer(kind=kind) as srv:
                flaky = self.busy("/f", hls, ["e10.key", "e10_3.ts"], srv=srv)
                rid, job = self.start_download(srv.url("/f/e10.m3u8"), fileName=f"framed {kind}")
                reply = self.eng.reply(rid, 120)
                self.assertIn("result", reply, reply)
                path = Path(reply["result"]["path"])
                info, video, _, _ = streams(path)
                self.assertEqual(len(video), 1)
                self.assertAlmostEqual(info.duration, 10.0, delta=0.6)
                self.assertEqual(decode_errors(path), "")
                self.assertEqual({name: len(f.times) for name, f in flaky.items()}, {"e10.key": 2, "e10_3.ts": 2})

    def test_a_part_that_stays_busy_fails_the_job_naming_it_and_its_last_answer(self):
        hls = offset_video_files()
        flaky = self.busy("/b", hls, ["v10_2.ts"], [("status", 503, {})] * 20)
        rid, job = self.start_download(self.srv.url("/b/v10.m3u8"))
        reply = self.eng.reply(rid, 120)
        self.assertIn("error", reply, reply)
        error = reply["error"]
        self.assertEqual(error["code"], 1003)
        self.assertIn("segment 3 of 5", error["message"])
        self.assertIn("503", error["message"])
        # Each try said in the log, the last one the rule's last in a row (a try that brought other
        # segments counts as progress, as a transfer's does).
        said = self.retries(job)
        self.assertEqual(len(flaky["v10_2.ts"].times), len(said) + 1)
        self.assertEqual(said[-1]["attempt"], str(RETRY_LIMIT))
        # The parts that came were kept for a retry by hand, which asks only for what is missing.
        self.srv.clear_log()
        flaky["v10_2.ts"].steps.clear()
        rid, _ = self.start_download(self.srv.url("/b/v10.m3u8"), job_id=job)
        reply = self.eng.reply(rid, 120)
        self.assertIn("result", reply, reply)
        self.assertEqual(decode_errors(Path(reply["result"]["path"])), "")
        self.assertEqual(self.srv.requests_for("/b/v10_0.ts"), [])


if __name__ == "__main__":
    unittest.main()
