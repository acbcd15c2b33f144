"""At most three downloads transfer at once; the others wait "queued", in order, and can be paused,
resumed and cancelled while they wait."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.enginecase import EngineCase  # noqa: E402
from fixtures.media import media_bytes  # noqa: E402
from test_listing_retries import Hostile  # noqa: E402
from vamber_engine.retries import RETRY_LIMIT  # noqa: E402

SLOTS = 3


class SlowAnswer(Hostile):
    """Answers a HEAD at once as a video, then sends the head of each GET a byte at a time."""

    def __init__(self):
        super().__init__("slow headers", every=0.2)

    def __call__(self, handler):
        if handler.command != "HEAD":
            return super().__call__(handler)
        self.began.set()
        handler.send_response(200)
        handler.send_header("Content-Type", "video/mp4")
        handler.send_header("Content-Length", "100000")
        handler.end_headers()


class TransferSlotTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.video = media_bytes("video.mp4")

    def states(self, job):
        return [e["params"]["state"] for e in self.eng.events_for(job, "job.state")]

    def retries(self, job):
        return [e for e in self.eng.events_for(job, "job.log") if e["params"]["key"] == "log_download_retry"]

    def test_ten_downloads_at_once_open_at_most_three_transfers(self):
        # Slow enough that the transfers overlap on any machine.
        rate = max(len(self.video) // 2, 1)
        jobs = []
        for n in range(10):
            self.srv.add("/v%d.mp4" % n, self.video, "video/mp4", rate=rate)
        for n in range(10):
            jobs.append(self.start_download(self.srv.url("/v%d.mp4" % n), fileName="clip %d" % n))
        for n, (rid, job) in enumerate(jobs):
            reply = self.eng.reply(rid, 120)
            self.assertIn("result", reply, reply)
            self.assertEqual(Path(reply["result"]["path"]).read_bytes(), self.video, n)
        self.assertLessEqual(self.srv.peak_open_bodies, SLOTS)
        self.assertEqual(self.srv.peak_open_bodies, SLOTS)  # the slots were really used side by side
        self.assertEqual(sorted(self.files_in(self.out)), sorted("clip %d.mp4" % n for n in range(10)))
        queued = [job for _, job in jobs if "queued" in self.states(job)]
        self.assertEqual(queued, [job for _, job in jobs[SLOTS:]])
        for _, job in jobs[SLOTS:]:
            self.assertEqual(self.states(job)[0], "queued")
            names = [e["event"] for e in self.eng.events_for(job)]
            self.assertLess(names.index("job.state"), names.index("job.started"))
        started = [e["params"]["jobId"] for e in self.eng.events if e["event"] == "job.started"]
        self.assertEqual(set(started[:SLOTS]), {job for _, job in jobs[:SLOTS]})

    def held_slots(self):
        """An engine whose held transfers keep their slots for the whole test: a transfer that brings
        nothing gives its slot to a waiting job after a sixth of the floor's window (here 100 s)."""
        self.eng = self.restart_engine({"VAMBER_TEST_FLOOR_SECONDS": "600"})

    def test_pause_resume_and_cancel_of_queued_jobs(self):
        self.held_slots()
        held = [self.srv.add("/h%d.mp4" % n, self.video, "video/mp4", hold_at=4000) for n in range(SLOTS)]
        self.srv.add("/w.mp4", self.video, "video/mp4")
        running = [self.start_download(self.srv.url("/h%d.mp4" % n)) for n in range(SLOTS)]
        for _, job in running:
            self.wait_progress(job, 4000)
        rid_p, paused = self.start_download(self.srv.url("/w.mp4"), fileName="paused")
        rid_c, cancelled = self.start_download(self.srv.url("/w.mp4"), fileName="cancelled")
        rid_l, last = self.start_download(self.srv.url("/w.mp4"), fileName="last")
        for job in (paused, cancelled, last):
            self.eng.wait_event(lambda e, j=job: e["event"] == "job.state" and e["params"]["jobId"] == j)

        self.assertEqual(self.eng.result("download.pause", {"jobId": paused}), {"jobId": paused, "running": True})
        err = self.eng.reply(rid_p)["error"]
        self.assertEqual((err["code"], err.get("detail")), (1001, "paused"))
        self.assertEqual(self.eng.result("download.cancel", {"jobId": cancelled}),
                         {"jobId": cancelled, "running": True})
        err = self.eng.reply(rid_c)["error"]
        self.assertEqual(err["code"], 1001)
        self.assertNotIn("detail", err)
        self.assertEqual(self.states(cancelled), ["queued", "cancelled"])
        # A second pause finds nothing: the job is no longer the engine's.
        self.assertEqual(self.eng.result("download.pause", {"jobId": paused})["running"], False)

        # Resumed while every slot is still busy: it waits again, behind the job that waited longest.
        rid_p = self.eng.send("download.start", self.download_params(self.srv.url("/w.mp4"), paused,
                                                                     fileName="paused"))
        self.eng.wait_event(lambda e: e["event"] == "job.state" and e["params"]["jobId"] == paused
                            and len(self.states(paused)) == 2)
        self.assertEqual(self.states(paused), ["queued", "queued"])
        # One slot frees: the job that waited longest takes it, the resumed one keeps waiting.
        held[0].gate.set()
        self.assertIn("result", self.eng.reply(running[0][0], 60))
        self.eng.wait_event(lambda e: e["event"] == "job.started" and e["params"]["jobId"] == last)
        self.assertEqual(self.eng.events_for(paused, "job.started"), [])
        for route in held[1:]:
            route.gate.set()
        for rid, _ in running[1:]:
            self.assertIn("result", self.eng.reply(rid, 60))
        done_last = self.eng.reply(rid_l, 60)["result"]
        done_paused = self.eng.reply(rid_p, 60)["result"]
        self.assertEqual(Path(done_paused["path"]).read_bytes(), self.video)
        self.assertEqual(Path(done_last["path"]).read_bytes(), self.video)
        started = [e["params"]["jobId"] for e in self.eng.events if e["event"] == "job.started"]
        self.assertEqual(started[SLOTS:], [last, paused])
        self.assertEqual(self.eng.events_for(cancelled, "job.started"), [])
        self.assertFalse(any(p.name.startswith("cancelled") for p in self.out.iterdir()))

    def test_crawling_transfers_give_their_slots_to_a_waiting_job(self):
        # Three transfers at a byte every 0.2 s hold every slot, under a floor counted over 4 s.
        self.eng = self.restart_engine({"VAMBER_TEST_FLOOR_SECONDS": "4"})
        for n in range(SLOTS):
            self.srv.add("/crawl%d.mp4" % n, self.video, "video/mp4", rate=5, chunk=1)
        self.srv.add("/good.mp4", self.video, "video/mp4")
        crawling = [self.start_download(self.srv.url("/crawl%d.mp4" % n)) for n in range(SLOTS)]
        for _, job in crawling:
            self.wait_progress(job, 1)
        rid, good = self.start_download(self.srv.url("/good.mp4"), fileName="good")
        reply = self.eng.reply(rid, 60)
        self.assertIn("result", reply, reply)
        self.assertEqual(Path(reply["result"]["path"]).read_bytes(), self.video)
        self.assertEqual(self.states(good), ["queued", "done"])
        # It took a slot a crawling transfer gave up (as it crawled, or for its wait before another try),
        # not one that was freed by a transfer that had failed: every crawling one fails only after it.
        ended = [e["params"]["jobId"] for e in self.eng.events
                 if e["event"] == "job.state" and e["params"]["state"] in ("done", "failed")]
        self.assertEqual(ended, [good])
        # Each crawling transfer is cut at the floor all the same.
        for _, job in crawling:
            self.eng.wait_event(lambda e, job=job: e["event"] == "job.log" and e["params"]["jobId"] == job
                                and e["params"]["key"] == "log_download_retry", 60)
        # Crawling, waiting for another try or for a slot again: a cancel ends each.
        for rid, job in crawling:
            self.eng.result("download.cancel", {"jobId": job})
            self.assertEqual(self.eng.reply(rid, 10)["error"]["code"], 1001)
            self.assertEqual(self.states(job)[-1], "cancelled")

    def test_ten_crawling_transfers_never_keep_twenty_good_jobs_waiting_behind_them(self):
        # Ten transfers at about 300 B/s, added before twenty good ones, under a floor counted over 6 s.
        self.eng = self.restart_engine({"VAMBER_TEST_FLOOR_SECONDS": "6"})
        for n in range(10):
            self.srv.add("/crawl%d.mp4" % n, self.video, "video/mp4", rate=300, chunk=30)
        for n in range(20):
            self.srv.add("/good%d.mp4" % n, self.video, "video/mp4")
        crawling = [self.start_download(self.srv.url("/crawl%d.mp4" % n)) for n in range(10)]
        good = [self.start_download(self.srv.url("/good%d.mp4" % n), fileName="good %d" % n) for n in range(20)]
        for n, (rid, job) in enumerate(good):
            reply = self.eng.reply(rid, 120)
            self.assertIn("result", reply, reply)
            self.assertEqual(Path(reply["result"]["path"]).read_bytes(), self.video, n)
        # The good jobs began before the floor cut a single crawling transfer: none waited behind the crawls
        # for the floor's window, however many crawlers came first. And all were done before any crawler
        # was cut twice.
        crawlers = {job for _, job in crawling}
        said = [(e["params"]["jobId"], e["event"]) for e in self.eng.events
                if (e["event"] == "job.log" and e["params"]["jobId"] in crawlers
                    and e["params"]["key"] == "log_download_retry")
                or (e["event"] == "job.started" and e["params"]["jobId"] not in crawlers)
                or (e["event"] == "job.state" and e["params"]["state"] == "done")]
        cuts = [at for at, (job, _) in enumerate(said) if job in crawlers]
        began = [at for at, (job, event) in enumerate(said) if event == "job.started"]
        done = [at for at, (job, event) in enumerate(said) if event == "job.state"]
        self.assertEqual(len(done), 20)
        self.assertLess(began[0], cuts[0] if cuts else len(said))
        twice = [at for at in cuts if sum(1 for b in cuts if b <= at and said[b][0] == said[at][0]) == 2]
        self.assertLess(done[-1], twice[0] if twice else len(said))
        # The crawls went on meanwhile (none was ended for the others), and are cut at the floor as before.
        for _, job in crawling:
            self.assertTrue(self.wait_progress(job, 1))
        self.eng.wait_event(lambda e: e["event"] == "job.log" and e["params"]["jobId"] in crawlers
                            and e["params"]["key"] == "log_download_retry", 60)
        for rid, job in crawling:
            self.eng.result("download.cancel", {"jobId": job})
            self.assertEqual(self.eng.reply(rid, 10)["error"]["code"], 1001)

    def test_servers_that_crawl_before_the_transfer_give_their_slots_and_fail_with_the_reason(self):
        # Each holds a job before its file's bytes begin: a page read a byte at a time, a status line
        # sent a byte at a time (to the first look, or to the transfer after a quick look), and a stream
        # whose quality's playlist crawls after its master came at once.
        self.eng = self.restart_engine({"VAMBER_TEST_FLOOR_SECONDS": "3", "VAMBER_TEST_RETRY_BASE": "0.2"})
        hostile = {"page": Hostile("trickle", every=0.2, length=2000),
                   "headers": Hostile("slow headers", every=0.2),
                   "answer": SlowAnswer(),
                   "playlist": Hostile("trickle", every=0.2, length=2000,
                                       content_type="application/vnd.apple.mpegurl")}
        self.srv.add("/page.html", handler=hostile["page"])
        self.srv.add("/headers.mp4", handler=hostile["headers"])
        self.srv.add("/answer.mp4", handler=hostile["answer"])
        self.srv.add("/quality.m3u8", handler=hostile["playlist"])
        self.srv.add("/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n"
                                     "quality.m3u8\n", "application/vnd.apple.mpegurl")
        self.srv.add("/good.mp4", self.video, "video/mp4")
        crawling = {"page": self.start_download(self.srv.url("/page.html")),
                    "headers": self.start_download(self.srv.url("/headers.mp4")),
                    "answer": self.start_download(self.srv.url("/answer.mp4")),
                    "playlist": self.start_download(self.srv.url("/master.m3u8"))}
        for server in hostile.values():
            self.assertTrue(server.began.wait(30))
        rid, good = self.start_download(self.srv.url("/good.mp4"), fileName="good")
        reply = self.eng.reply(rid, 60)
        self.assertIn("result", reply, reply)
        self.assertEqual(Path(reply["result"]["path"]).read_bytes(), self.video)
        for what, (rid, job) in crawling.items():
            with self.subTest(what):
                error = self.eng.reply(rid, 120).get("error", {})
                self.assertIn("less than 1\u00a0KB/s for 3 seconds", error.get("message", ""), error)
                self.assertEqual(len(self.retries(job)), RETRY_LIMIT)
        # The good one took a slot one of them gave up while waiting for its next try.
        ended = [e["params"]["jobId"] for e in self.eng.events
                 if e["event"] == "job.state" and e["params"]["state"] in ("done", "failed")]
        self.assertEqual(ended[0], good)

    def test_five_hundred_waiting_downloads_leave_other_requests_answered(self):
        self.held_slots()
        held = [self.srv.add("/h%d.mp4" % n, self.video, "video/mp4", hold_at=4000) for n in range(SLOTS)]
        running = [self.start_download(self.srv.url("/h%d.mp4" % n)) for n in range(SLOTS)]
        for _, job in running:
            self.wait_progress(job, 4000)
        self.srv.add("/w.mp4", self.video, "video/mp4")
        waiting = [self.start_download(self.srv.url("/w.mp4"), fileName="w%d" % n) for n in range(500)]
        self.srv.add_page("/page", "<html><head><title>Page</title></head><body>"
                                   '<video src="/w.mp4"></video></body></html>')
        analysis = self.eng.result("analyze", {"url": self.srv.url("/page"), "cookieSource": "None",
                                               "cookiesFile": "", "forceGeneric": False}, timeout=60)
        self.assertEqual(analysis["title"], "Page")
        for _, job in waiting:
            self.assertEqual(self.eng.result("download.cancel", {"jobId": job})["running"], True)
        for rid, _ in waiting:
            self.assertEqual(self.eng.reply(rid)["error"]["code"], 1001)
        for route in held:
            route.gate.set()
        for rid, _ in running:
            self.assertIn("result", self.eng.reply(rid, 60))


if __name__ == "__main__":
    unittest.main()
