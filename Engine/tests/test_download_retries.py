"""What is transient is tried again before a download fails: a dropped or stalled transfer continues from
its bytes, a busy server is asked again after a growing wait (or the one it names); a refusal fails at once."""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.enginecase import EngineCase  # noqa: E402
from fixtures.flaky import Flaky  # noqa: E402
from fixtures.media import hls_files, media_bytes  # noqa: E402
from vamber_engine import media  # noqa: E402
from vamber_engine.floor import floor_message  # noqa: E402


def range_start(request):
    """Where a request's Range starts, None without one."""
    value = request.header("Range")
    return int(value.split("=")[1].split("-")[0]) if value else None


class RetryTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.video = media_bytes("video.mp4")

    def serve(self, path, steps):
        flaky = Flaky(self.video, steps)
        self.srv.add(path, handler=flaky)
        self.addCleanup(flaky.stalled.set)
        return flaky

    def download(self, path):
        rid, job = self.start_download(self.srv.url(path))
        return self.eng.reply(rid, 60), job

    def retries(self, job):
        return [e["params"]["params"] for e in self.eng.events_for(job, "job.log")
                if e["params"]["key"] == "log_download_retry"]

    def assert_downloaded(self, reply, job):
        self.assertIn("result", reply, reply)
        self.assertEqual(Path(reply["result"]["path"]).read_bytes(), self.video)
        self.assertNotIn("failed", [e["params"]["state"] for e in self.eng.events_for(job, "job.state")])

    def test_a_dropped_transfer_continues_from_its_bytes(self):
        self.serve("/drop.mp4", [("drop", 10000), ("drop", 7000)])
        reply, job = self.download("/drop.mp4")
        self.assert_downloaded(reply, job)
        gets = self.srv.requests_for("/drop.mp4", "GET")
        self.assertEqual([g.header("Range") for g in gets], [None, "bytes=10000-", "bytes=17000-"])
        said = self.retries(job)
        self.assertEqual([(r["attempt"], r["attempts"]) for r in said], [("1", "5"), ("1", "5")])
        self.assertIn("connection was lost", said[0]["message"])

    def test_a_stalled_transfer_is_tried_again(self):
        self.eng = self.restart_engine({"VAMBER_TEST_STALL_SECONDS": "1"})
        self.serve("/stall.mp4", [("stall", 12000)])
        reply, job = self.download("/stall.mp4")
        self.assert_downloaded(reply, job)
        self.assertEqual(self.srv.requests_for("/stall.mp4", "GET")[-1].header("Range"), "bytes=12000-")
        (said,) = self.retries(job)
        self.assertIn("stopped sending data", said["message"])

    def test_a_crawling_transfer_is_cut_tried_from_its_bytes_and_fails_below_the_floor(self):
        # A byte every 0.2 s, under a floor of 1 KB/s counted over 2 s in place of a minute.
        self.eng = self.restart_engine({"VAMBER_TEST_FLOOR_SECONDS": "2"})
        route = self.srv.add("/crawl.mp4", self.video, "video/mp4", rate=5, chunk=1)
        rid, job = self.start_download(self.srv.url("/crawl.mp4"))
        error = self.eng.reply(rid, 120)["error"]
        self.assertIn("the server sent less than 1\u00a0KB/s for 2 seconds", error["message"])
        self.assertEqual(error.get("detail"), "slow")
        failed = self.eng.events_for(job, "job.state")[-1]["params"]
        self.assertEqual((failed["state"], failed["message"]), ("failed", error["message"]))
        # Tries cut below the floor count as tries that brought nothing: the usual five in a row.
        said = self.retries(job)
        self.assertEqual([r["attempt"] for r in said], ["1", "2", "3", "4", "5"])
        # Each line also names the try to come of how many in all, as the row says it.
        self.assertEqual([(r["next"], r["tries"]) for r in said], [(str(n), "6") for n in range(2, 7)])
        self.assertIn("less than 1\u00a0KB/s", said[0]["message"])
        starts = [range_start(g) for g in self.srv.requests_for("/crawl.mp4", "GET")]
        self.assertEqual(len(starts), 6)
        self.assertIsNone(starts[0])
        self.assertEqual(starts[1:], sorted(set(starts[1:])))  # each try goes on from the bytes before it
        self.assertGreater(starts[1], 0)
        (part,) = [p for p in self.out.iterdir() if p.name.endswith(".part")]
        kept = part.read_bytes()
        self.assertEqual(kept, self.video[:len(kept)])

        # The user's retry of the failed row goes on from those bytes, under the same floor; once the
        # server sends at speed, it ends with the whole file.
        self.srv.clear_log()
        rid = self.eng.send("download.start", self.download_params(self.srv.url("/crawl.mp4"), job))
        self.eng.wait_event(lambda e: e["event"] == "job.log" and e["params"]["jobId"] == job
                            and e["params"]["key"] == "log_download_retry" and len(self.retries(job)) == 6, 60)
        self.assertIn("less than 1\u00a0KB/s", self.retries(job)[5]["message"])
        route.rate, route.chunk = None, 16384
        reply = self.eng.reply(rid, 60)
        self.assertIn("result", reply, reply)
        self.assertEqual(Path(reply["result"]["path"]).read_bytes(), self.video)
        self.assertEqual(range_start(self.srv.requests_for("/crawl.mp4", "GET")[0]), len(kept))

    def test_a_stream_whose_segment_crawls_fails_below_the_floor_keeping_what_came(self):
        self.eng = self.restart_engine({"VAMBER_TEST_FLOOR_SECONDS": "2"})
        files = hls_files(4)
        self.srv.add("/s/index.m3u8", files["index.m3u8"], "application/vnd.apple.mpegurl")
        segment = self.srv.add("/s/seg0.ts", files["seg0.ts"], "video/mp2t", rate=5, chunk=1)
        rid, job = self.start_download(self.srv.url("/s/index.m3u8"))
        error = self.eng.reply(rid, 120)["error"]
        self.assertIn("the server sent less than 1\u00a0KB/s for 2 seconds", error["message"])
        self.assertEqual(error.get("detail"), "slow")

        # The user's retry goes on from the bytes that came.
        segment.rate, segment.chunk = None, 16384
        self.srv.clear_log()
        reply = self.eng.call("download.start", self.download_params(self.srv.url("/s/index.m3u8"), job), 120)
        self.assertIn("result", reply, reply)
        (again,) = self.srv.requests_for("/s/seg0.ts")
        self.assertGreater(range_start(again), 0)
        path = reply["result"]["path"]
        self.assertAlmostEqual(media.probe(path).duration, 4.0, delta=0.5)
        decode = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True,
                                stdin=subprocess.DEVNULL)
        self.assertEqual((decode.returncode, decode.stderr), (0, b""))

    def test_a_download_runs_with_every_timing_switch_set(self):
        self.eng = self.restart_engine({"VAMBER_TEST_STALL_SECONDS": "30", "VAMBER_TEST_LOOK_SECONDS": "30",
                                        "VAMBER_TEST_FLOOR_SECONDS": "30"})
        self.srv.add("/v.mp4", self.video, "video/mp4")
        self.assert_downloaded(*self.download("/v.mp4"))

    def test_a_busy_or_failing_server_is_asked_again_after_a_growing_wait(self):
        for status in (500, 502, 503, 504, 408, 429):
            with self.subTest(status=status):
                path = f"/busy{status}.mp4"
                flaky = self.serve(path, [("status", status, {}), ("status", status, {})])
                reply, job = self.download(path)
                self.assert_downloaded(reply, job)
                said = self.retries(job)
                self.assertEqual([(r["attempt"], r["seconds"]) for r in said], [("1", "0.02"), ("2", "0.04")])
                self.assertIn(str(status), said[0]["message"])
                self.assertEqual(len(flaky.steps), 0)

    def test_retry_after_is_honoured(self):
        flaky = self.serve("/later.mp4", [("status", 503, {"Retry-After": "1"})])
        reply, job = self.download("/later.mp4")
        self.assert_downloaded(reply, job)
        self.assertEqual([r["seconds"] for r in self.retries(job)], ["1"])
        self.assertGreaterEqual(flaky.times[1] - flaky.times[0], 1.0)

    def test_a_server_that_keeps_failing_fails_the_job_after_a_few_tries(self):
        flaky = self.serve("/down.mp4", [("status", 503, {})] * 10)
        reply, job = self.download("/down.mp4")
        self.assertIn("503", reply["error"]["message"])
        self.assertEqual([r["attempt"] for r in self.retries(job)], ["1", "2", "3", "4", "5"])
        self.assertEqual(len(flaky.times), 6)
        failed = self.eng.events_for(job, "job.state")[-1]["params"]
        self.assertEqual((failed["state"], failed["message"]), ("failed", reply["error"]["message"]))

    def test_a_refusal_fails_at_once(self):
        for status in (400, 401, 403, 404, 410):
            with self.subTest(status=status):
                path = f"/refused{status}.mp4"
                flaky = self.serve(path, [("status", status, {})] * 10)
                reply, job = self.download(path)
                self.assertIn(str(status), reply["error"]["message"])
                self.assertEqual(self.retries(job), [])
                # One question, or two where a refused HEAD is asked again as a GET of one byte.
                self.assertLessEqual(len(flaky.times), 2)

    def test_a_pause_ends_the_wait_for_another_try(self):
        self.serve("/slow.mp4", [("status", 503, {"Retry-After": "600"})])
        rid, job = self.start_download(self.srv.url("/slow.mp4"))
        self.eng.wait_event(lambda e: e["event"] == "job.log" and e["params"]["jobId"] == job
                            and e["params"]["key"] == "log_download_retry")
        self.assertEqual(self.retries(job)[0]["seconds"], "30")  # what the server asks, within a bound
        self.eng.result("download.pause", {"jobId": job})
        self.assertEqual(self.eng.reply(rid, 10)["error"]["detail"], "paused")


class FloorTextTest(unittest.TestCase):
    def test_the_floor_is_said_with_its_window(self):
        for seconds, text in ((60, "The server sent less than 1\u00a0KB/s for a minute."),
                              (2, "The server sent less than 1\u00a0KB/s for 2 seconds."),
                              (0.5, "The server sent less than 1\u00a0KB/s for 0.5 seconds.")):
            with self.subTest(seconds=seconds):
                self.assertEqual(floor_message(seconds), text)


if __name__ == "__main__":
    unittest.main()
