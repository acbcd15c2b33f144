"""The first look at an added address tries again what is transient, as a download does; an address still
unreadable comes back as a single carrying its failure, so the application queues it as a failed job."""
import unittest
from unittest import mock

from tests.fixtures.enginecase import EngineCase
from tests.fixtures.flaky import Flaky
from tests.fixtures.httpserver import MediaServer, embed_page
from vamber_engine import listing
from vamber_engine.net import Session

PAGE = embed_page("A Talk", "/media/talk.mp4").encode()
MEDIA = b"\x00\x00\x00\x18ftypmp42" + b"\x00" * 4000


class LookRetries(unittest.TestCase):
    def setUp(self):
        self.srv = MediaServer().start()
        self.addCleanup(self.srv.stop)
        self.said = []
        self.resolver = listing.Resolver(self.said.append, retry_base=0.02)
        self.n = 0

    def serve(self, steps, page=False):
        self.n += 1
        path = "/look%d.%s" % (self.n, "html" if page else "mp4")
        flaky = Flaky(PAGE if page else MEDIA, steps, "text/html" if page else "video/mp4")
        self.srv.add(path, handler=flaky)
        self.addCleanup(flaky.stalled.set)
        return self.srv.url(path), flaky

    def resolve(self, *urls, timeout=None):
        make = (lambda: Session()) if timeout is None else (lambda: Session(timeout=timeout))
        return self.resolver.resolve(list(urls), make)

    def retries_said(self, url):
        return [line for line in self.said if line.startswith(url) and "Trying again" in line]

    def test_what_is_transient_is_looked_at_again(self):
        cases = [("status %d" % code, [("status", code, {})] * 2, False) for code in (500, 502, 503, 504, 408, 429)]
        cases += [("dropped", [("drop", 40)], True), ("stalled", [("stall", 40)], True)]
        for name, steps, page in cases:
            with self.subTest(name):
                url, flaky = self.serve(steps, page)
                got = self.resolve(url, timeout=1.0)
                self.assertEqual([(s["url"], "failure" in s) for s in got["singles"]], [(url, False)])
                self.assertEqual(got["notes"], [])
                self.assertEqual(flaky.steps, [])
                self.assertEqual(len(self.retries_said(url)), len(steps))
                if page:
                    self.assertEqual(got["singles"][0]["title"], "A Talk")

    def test_waits_grow_and_retry_after_is_honoured(self):
        url, flaky = self.serve([("status", 503, {}), ("status", 503, {}), ("status", 503, {"Retry-After": "1"})])
        got = self.resolve(url)
        self.assertNotIn("failure", got["singles"][0])
        said = self.retries_said(url)
        self.assertEqual([line.rsplit("again in ", 1)[1] for line in said], ["0.02 s.", "0.04 s.", "1 s."])
        self.assertGreaterEqual(flaky.times[3] - flaky.times[2], 1.0)

    def test_still_unreadable_comes_back_failed_with_its_reason(self):
        down, down_flaky = self.serve([("status", 503, {})] * 10)
        gone, gone_flaky = self.serve([("status", 404, {})] * 10)
        empty = self.srv.url("/empty.html")
        self.srv.add_page("/empty.html", "<html><head><title>Nothing</title></head><body>hi</body></html>")
        fine = self.srv.url("/fine.mp4")
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        got = self.resolve(down, gone, empty, fine)
        # Every address comes back in the order given, the unreadable ones with what they met.
        self.assertEqual([s["url"] for s in got["singles"]], [down, gone, empty, fine])
        failures = [s.get("failure") for s in got["singles"]]
        self.assertIn("503", failures[0])
        self.assertIn("404", failures[1])
        self.assertIn("no video or audio", failures[2])
        self.assertIsNone(failures[3])
        self.assertEqual(got["notes"], [])
        for single in got["singles"][:3]:
            self.assertEqual((single["title"], single["thumbnail"], single["duration"]), ("", "", 0.0))
        # A busy server is asked the download's number of times; a refusal is not asked again (a refused
        # HEAD is asked once more as a GET).
        self.assertEqual(len(down_flaky.times), 6)
        self.assertLessEqual(len(gone_flaky.times), 2)

    def test_the_look_gives_up_within_its_bound(self):
        url, flaky = self.serve([("status", 503, {"Retry-After": "5"})] * 3)
        with mock.patch.object(listing, "LOOK_BUDGET", 2.0):
            got = self.resolve(url)
        self.assertIn("503", got["singles"][0]["failure"])
        self.assertEqual(len(flaky.times), 1)

    def test_an_unreadable_section_says_why(self):
        self.srv.add("/a.m3u", "#EXTM3U\n#EXTINF:5,A\n/media/a.mp4\n#EXTINF:5,B\n/media/b.mp4\n", "audio/x-mpegurl")
        self.srv.add("/b.m3u", "#EXTM3U\n#EXTINF:5,C\n/media/c.mp4\n#EXTINF:5,D\n/media/d.mp4\n", "audio/x-mpegurl")
        self.srv.add_page("/channel.html", "<html><head><title>Channel</title></head><body>"
                          '<a href="/a.m3u">A</a><a href="/b.m3u">B</a><a href="/gone.m3u">Gone</a></body></html>')
        got = self.resolve(self.srv.url("/channel.html"))
        (note,) = got["listings"][0]["notes"]
        self.assertEqual((note["input"], note["reason"]), (self.srv.url("/gone.m3u"), "expand-failed"))
        self.assertIn("404", note["failure"])


class LookRetriesThroughTheEngine(EngineCase):
    needs_ffmpeg = False

    def test_a_passing_fault_is_tried_again_and_a_lasting_one_is_a_failed_single(self):
        once = Flaky(MEDIA, [("status", 503, {})])
        always = Flaky(MEDIA, [("status", 503, {})] * 10)
        self.srv.add("/once.mp4", handler=once)
        self.srv.add("/always.mp4", handler=always)
        got = self.eng.result("queue.resolve", {"urls": [self.srv.url("/always.mp4"), self.srv.url("/once.mp4")],
                                                "cookieSource": "None", "cookiesFile": ""}, timeout=30)
        self.assertEqual([s["url"] for s in got["singles"]], [self.srv.url("/always.mp4"), self.srv.url("/once.mp4")])
        self.assertIn("503", got["singles"][0]["failure"])
        self.assertNotIn("failure", got["singles"][1])
        self.assertEqual((len(always.times), len(once.times)), (6, 2))


if __name__ == "__main__":
    unittest.main()
