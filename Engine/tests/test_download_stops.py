"""A pause or a cancel ends a download wherever it is, not only in its transfer: in the look at its
address, in the loading of its stream's manifest (a remote Period), in the fetch of its cover picture,
and in a probe of what it fetched. Each server here crawls (or the probe hangs) for minutes, so a job
that ends within the tests' bounds was ended by the stop."""

import os
import shutil
import stat
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.enginecase import EngineCase  # noqa: E402
from fixtures.httpserver import embed_page  # noqa: E402
from fixtures.media import media_bytes  # noqa: E402

CRAWL = {"rate": 5, "chunk": 1}  # a byte every 0.2 s
BOUND = 10  # seconds a stopped job may take to end here; the crawls would take minutes

REMOTE_PERIOD_MPD = ('<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" '
                     'xmlns:xlink="http://www.w3.org/1999/xlink" type="static" '
                     'profiles="urn:mpeg:dash:profile:isoff-live:2011" mediaPresentationDuration="PT10S">'
                     '<Period xlink:href="remote.xml" xlink:actuate="onLoad"/></MPD>')
REMOTE_PERIOD = ('<Period duration="PT10S"><AdaptationSet contentType="video" mimeType="video/mp4">'
                 '<Representation id="v" bandwidth="90000" width="160" height="120"><BaseURL>v.mp4</BaseURL>'
                 '</Representation></AdaptationSet></Period>' + " " * 2000)


def wait_for(condition, timeout: float):
    """Polls condition() until it is true; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("not reached in %g s" % timeout)
        time.sleep(0.05)


class StopInEveryStageTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.video = media_bytes("video.mp4")

    def stage(self, what: str, n: int):
        """(address, the crawling route's path, the download's options) of a job held in the stage `what`."""
        prefix = f"/{n}"
        if what == "the look at the address":
            page = embed_page("Crawl", "v.mp4") + " " * 2000
            self.srv.add_page(prefix + "/page", page, **CRAWL)
            return self.srv.url(prefix + "/page"), prefix + "/page", {}
        if what == "the manifest's remote Period":
            self.srv.add(prefix + "/m.mpd", REMOTE_PERIOD_MPD, "application/dash+xml")
            self.srv.add(prefix + "/remote.xml", REMOTE_PERIOD, "application/xml", **CRAWL)
            return self.srv.url(prefix + "/m.mpd"), prefix + "/remote.xml", {}
        if what == "the cover picture":
            self.srv.add(prefix + "/v.mp4", self.video, "video/mp4")
            self.srv.add_page(prefix + "/page", embed_page("Crawl", "v.mp4", poster="poster.jpg"))
            self.srv.add(prefix + "/poster.jpg", b"\xff\xd8\xff" + bytes(4000), "image/jpeg", **CRAWL)
            return self.srv.url(prefix + "/page"), prefix + "/poster.jpg", {"saveThumbnail": True}
        raise ValueError(what)

    def test_a_pause_or_cancel_ends_a_request_in_every_stage(self):
        cases = [("the look at the address", "cancel"), ("the look at the address", "pause"),
                 ("the manifest's remote Period", "cancel"), ("the manifest's remote Period", "pause"),
                 ("the cover picture", "cancel")]
        for n, (what, action) in enumerate(cases):
            with self.subTest(what=what, action=action):
                url, path, options = self.stage(what, n)
                rid, job = self.start_download(url, **options)
                wait_for(lambda: self.srv.requests_for(path, "GET"), 60)
                self.assertEqual(self.eng.result(f"download.{action}", {"jobId": job}),
                                 {"jobId": job, "running": True})
                error = self.eng.reply(rid, BOUND)["error"]
                self.assertEqual(error["code"], 1001)
                if action == "cancel":
                    self.assertNotIn("detail", error)
                    self.assertEqual(self.eng.events_for(job, "job.state")[-1]["params"]["state"], "cancelled")
                else:
                    self.assertEqual(error["detail"], "paused")
                self.assertTrue(self.srv.routes[path].hung_up.wait(BOUND), path)  # the engine let go of the connection
                self.assertEqual([e for e in self.eng.events_for(job, "job.log") if e["params"]["level"] == "err"],
                                 [])

    def test_a_cancel_ends_a_probe_of_what_was_fetched(self):
        tools = self.tmp / "tools"
        tools.mkdir()
        os.symlink(shutil.which("ffmpeg"), tools / "ffmpeg")
        pids = self.tmp / "probes"
        probe = tools / "ffprobe"
        probe.write_text(f'#!/bin/sh\necho $$ >> "{pids}"\nexec sleep 600\n')
        probe.chmod(probe.stat().st_mode | stat.S_IXUSR)
        self.eng = self.restart_engine({"VAMBER_FFMPEG_DIR": str(tools)})
        self.srv.add("/v.mp4", self.video, "video/mp4")
        rid, job = self.start_download(self.srv.url("/v.mp4"))
        wait_for(lambda: pids.exists() and pids.read_text().strip(), 60)
        pid = int(pids.read_text().split()[0])
        self.eng.result("download.cancel", {"jobId": job})
        self.assertEqual(self.eng.reply(rid, BOUND)["error"]["code"], 1001)
        self.assertEqual(self.eng.events_for(job, "job.state")[-1]["params"]["state"], "cancelled")
        wait_for(lambda: not Path(f"/proc/{pid}").exists(), BOUND)  # the probe was ended, not waited for
        self.assertEqual(self.files_in(self.out), [])


if __name__ == "__main__":
    unittest.main()
