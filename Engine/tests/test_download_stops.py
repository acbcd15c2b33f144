"""A pause or a cancel ends a download wherever it is, not only in its transfer, and whatever way its server
frames its answers: in the look at its address (a page, or the first bytes of a file whose server names no
type), in the loading of its stream's playlists and manifest (a remote Period), in the fetch of its cover
picture, and in a probe of what it fetched. Each server here crawls (or the probe hangs) for minutes, so a job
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
from fixtures.httpserver import KINDS, MediaServer, embed_page  # noqa: E402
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

    def server(self, kind: str) -> MediaServer:
        """A server framing its answers as kind says (HTTP/1.0, "Connection: close", chunked, keep-alive)."""
        if kind == self.srv.kind:
            return self.srv
        server = MediaServer(kind=kind).start()
        self.addCleanup(server.stop)
        return server

    def stage(self, srv: MediaServer, what: str, n: int):
        """(address, the crawling route's path, the download's options) of a job held in the stage `what`."""
        prefix = f"/{n}"
        if what == "the look at the address":
            page = embed_page("Crawl", "v.mp4") + " " * 2000
            srv.add_page(prefix + "/page", page, **CRAWL)
            return srv.url(prefix + "/page"), prefix + "/page", {}
        if what == "the first bytes of a file of no named type":
            srv.add(prefix + "/v", self.video, "application/octet-stream", **CRAWL)
            return srv.url(prefix + "/v"), prefix + "/v", {}
        if what == "the manifest's remote Period":
            srv.add(prefix + "/m.mpd", REMOTE_PERIOD_MPD, "application/dash+xml")
            srv.add(prefix + "/remote.xml", REMOTE_PERIOD, "application/xml", **CRAWL)
            return srv.url(prefix + "/m.mpd"), prefix + "/remote.xml", {}
        if what == "the playlist of a stream's quality":
            srv.add(prefix + "/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n"
                                             "quality.m3u8\n", "application/vnd.apple.mpegurl")
            srv.add(prefix + "/quality.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + "#" * 4000,
                    "application/vnd.apple.mpegurl", **CRAWL)
            return srv.url(prefix + "/master.m3u8"), prefix + "/quality.m3u8", {}
        if what == "the cover picture":
            srv.add(prefix + "/v.mp4", self.video, "video/mp4")
            srv.add_page(prefix + "/page", embed_page("Crawl", "v.mp4", poster="poster.jpg"))
            srv.add(prefix + "/poster.jpg", b"\xff\xd8\xff" + bytes(4000), "image/jpeg", **CRAWL)
            return srv.url(prefix + "/page"), prefix + "/poster.jpg", {"saveThumbnail": True}
        raise ValueError(what)

    def test_a_pause_or_cancel_ends_a_request_in_every_stage_whatever_the_servers_framing(self):
        cases = [(what, action) for what in ("the look at the address", "the first bytes of a file of no named type",
                                             "the manifest's remote Period", "the playlist of a stream's quality")
                 for action in ("cancel", "pause")] + [("the cover picture", "cancel")]
        n = 0
        for kind in KINDS:
            srv = self.server(kind)
            for what, action in cases:
                n += 1
                with self.subTest(kind=kind, what=what, action=action):
                    url, path, options = self.stage(srv, what, n)
                    rid, job = self.start_download(url, **options)
                    wait_for(lambda: srv.requests_for(path, "GET"), 60)
                    self.assertEqual(self.eng.result(f"download.{action}", {"jobId": job}),
                                     {"jobId": job, "running": True})
                    error = self.eng.reply(rid, BOUND)["error"]
                    self.assertEqual(error["code"], 1001)
                    if action == "cancel":
                        self.assertNotIn("detail", error)
                        self.assertEqual(self.eng.events_for(job, "job.state")[-1]["params"]["state"], "cancelled")
                    else:
                        self.assertEqual(error["detail"], "paused")
                    # The engine let go of the connection.
                    self.assertTrue(srv.routes[path].hung_up.wait(BOUND), path)
                    self.assertEqual([e for e in self.eng.events_for(job, "job.log")
                                      if e["params"]["level"] == "err"], [])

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
