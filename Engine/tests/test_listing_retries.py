"""The first look at an added address tries again what is transient, as a download does; an address still
unreadable comes back as a single carrying its failure, so the application queues it as a failed job."""
import threading
import time
import unittest
from unittest import mock

from tests.fixtures.enginecase import EngineCase
from tests.fixtures.flaky import Flaky
from tests.fixtures.httpserver import MediaServer, embed_page
from vamber_engine import listing
from vamber_engine.net import Session

PAGE = embed_page("A Talk", "/media/talk.mp4").encode()
MEDIA = b"\x00\x00\x00\x18ftypmp42" + b"\x00" * 4000


class Hostile:
    """A fixture-server handler that holds a look as long as it can, and notes when the client hung up.
    "trickle": answers 200 and then sends its page one byte every `every` seconds; "silent": takes the
    request and never answers; "slow headers": sends its status line one byte every `every` seconds."""

    def __init__(self, how, every=0.2, length=60, content_type="text/html"):
        self.how = how
        self.content_type = content_type
        self.every = every
        self.length = length
        self.closed = threading.Event()
        self.began = threading.Event()

    def __call__(self, handler):
        self.began.set()
        try:
            if self.how == "silent":
                handler.connection.settimeout(60)
                if handler.connection.recv(1) == b"":
                    self.closed.set()
                return
            if self.how == "slow headers":
                for byte in b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n":
                    handler.wfile.write(bytes([byte]))
                    handler.wfile.flush()
                    time.sleep(self.every)
                return
            handler.send_response(200)
            handler.send_header("Content-Type", self.content_type)
            handler.send_header("Content-Length", str(self.length))
            handler.end_headers()
            if handler.command == "HEAD":
                return
            for _ in range(self.length):
                handler.wfile.write(b" ")
                handler.wfile.flush()
                time.sleep(self.every)
        except OSError:
            self.closed.set()
        finally:
            handler.close_connection = True


class Held:
    """A fixture-server handler that takes the request and answers with media only once released."""

    def __init__(self):
        self.began = threading.Event()
        self.release = threading.Event()

    def __call__(self, handler):
        self.began.set()
        self.release.wait(60)
        handler.send_response(200)
        handler.send_header("Content-Type", "video/mp4")
        handler.send_header("Content-Length", str(len(MEDIA)))
        handler.end_headers()
        if handler.command != "HEAD":
            handler.wfile.write(MEDIA)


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

    def test_a_look_ends_within_its_bound_whatever_the_server_does(self):
        fine = self.srv.url("/fine.mp4")
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        bounded = listing.Resolver(self.said.append, retry_base=0.02, look_bound=1.0)
        for how in ("trickle", "silent", "slow headers"):
            with self.subTest(how):
                hostile = Hostile(how)
                path = "/hostile-%s.html" % how.replace(" ", "-")
                self.srv.add(path, handler=hostile)
                url = self.srv.url(path)
                got = bounded.resolve([url, fine], lambda: Session(), no_answer="No answer in time.")
                self.assertEqual([(s["url"], s.get("failure")) for s in got["singles"]],
                                 [(url, "No answer in time."), (fine, None)])
                # The reason also as its text key, for the application to say in its own language.
                self.assertEqual([(s.get("failureKey"), s.get("failureParams")) for s in got["singles"]],
                                 [("batch_look_no_answer", {"seconds": "1"}), (None, None)])
                self.assertNotIn("notLooked", got)
                # The look let go of the server: its connection was closed, not left to run on.
                self.assertTrue(hostile.closed.wait(30))

    def test_progress_counts_each_look_and_cancel_gives_back_what_was_not_looked_at(self):
        fine = self.srv.url("/fine.mp4")
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        silent = []
        for i in range(8):
            hostile = Hostile("silent")
            self.srv.add("/silent%d.html" % i, handler=hostile)
            silent.append(hostile)
        pasted = [" " + fine + " "] + [self.srv.url("/silent%d.html" % i) for i in range(8)]
        told = []
        halt = listing.Halt()

        def progress(looked, total, taken):
            told.append((looked, total))
            if looked == 1:
                halt.request()

        got = self.resolver.resolve(pasted + [fine], lambda: Session(), progress=progress, halt=halt)
        self.assertEqual(told, [(0, 9), (1, 9)])
        self.assertEqual([s["url"] for s in got["singles"]], [fine])
        # Every address not looked at, as pasted and in order: those under way and those not begun.
        self.assertEqual(got["notLooked"], pasted[1:])
        self.assertEqual([n["reason"] for n in got["notes"]], ["duplicate"])
        # The looks under way were let go of; those not begun (six look at once) never asked.
        for i, hostile in enumerate(silent):
            if self.srv.requests_for("/silent%d.html" % i):
                self.assertTrue(hostile.closed.wait(30), i)
        for i in (5, 6, 7):
            self.assertEqual(self.srv.requests_for("/silent%d.html" % i), [])

    def test_silent_addresses_never_keep_the_good_ones_waiting(self):
        other = MediaServer(host="127.0.0.2").start()
        self.addCleanup(other.stop)
        good = []
        for i in range(100):
            self.srv.add("/g%d.mp4" % i, MEDIA, "video/mp4")
            good.append(self.srv.url("/g%d.mp4" % i))
        # Whatever their host, the silent ones only end when the batch is halted: their bound is far.
        resolver = listing.Resolver(self.said.append, retry_base=0.02, look_bound=600)
        for where, srv in (("another host", other), ("the same host", self.srv)):
            with self.subTest(where):
                silent = []
                for i in range(6):
                    hostile = Hostile("silent")
                    srv.add("/silent-%d.html" % i, handler=hostile)
                    silent.append(hostile)
                urls = [srv.url("/silent-%d.html" % i) for i in range(6)] + good
                told, all_good, halt = [], threading.Event(), listing.Halt()

                def progress(looked, total, taken):
                    if taken is not None:
                        told.append((looked, taken[1]["url"], taken[1].get("failure")))
                        if len(told) == len(good):
                            all_good.set()

                got = {}
                batch = threading.Thread(target=lambda: got.update(resolver.resolve(
                    urls, lambda: Session(), progress=progress, halt=halt)), daemon=True)
                batch.start()
                # The silent servers hang up after 60 s; the good ones are in long before that.
                self.assertTrue(all_good.wait(40))
                # Every good address became a row, each look counted as it ended, while no silent one had.
                self.assertEqual([looked for looked, _, _ in told], list(range(1, len(good) + 1)))
                self.assertEqual(sorted(url for _, url, _ in told), sorted(good))
                self.assertEqual({failure for _, _, failure in told}, {None})
                self.assertTrue(all(hostile.began.is_set() for hostile in silent))
                halt.request()
                batch.join(30)
                self.assertEqual(got["notLooked"], urls[:6])
                for hostile in silent:
                    self.assertTrue(hostile.closed.wait(30))

    def test_progress_runs_to_the_whole_batch(self):
        urls = []
        for i in range(8):
            self.srv.add("/m%d.mp4" % i, MEDIA, "video/mp4")
            urls.append(self.srv.url("/m%d.mp4" % i))
        told = []
        got = self.resolver.resolve(urls + ["not an address"], lambda: Session(),
                                    progress=lambda looked, total, taken: told.append((looked, total)))
        self.assertEqual(told, [(n, 8) for n in range(9)])
        self.assertEqual(len(got["singles"]), 8)
        self.assertNotIn("notLooked", got)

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

    def test_a_named_batch_tells_its_progress_and_its_look_ends_in_time(self):
        self.eng.stop()
        eng = self.start_engine({"VAMBER_TEST_LOOK_SECONDS": "1"})
        eng.result("settings.set", {"values": {"language": "fr"}})
        silent = Hostile("silent")
        self.srv.add("/silent.html", handler=silent)
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        urls = [self.srv.url("/silent.html"), self.srv.url("/fine.mp4")]
        got = eng.result("queue.resolve", {"urls": urls, "cookieSource": "None", "cookiesFile": "",
                                           "resolveId": "A"}, timeout=30)
        self.assertEqual([(s["url"], s.get("failure")) for s in got["singles"]],
                         [(urls[0], "Aucune réponse en 1\u00a0s."), (urls[1], None)])
        self.assertEqual((got["singles"][0]["failureKey"], got["singles"][0]["failureParams"]),
                         ("batch_look_no_answer", {"seconds": "1"}))
        told = [(e["params"]["resolveId"], e["params"]["looked"], e["params"]["total"])
                for e in eng.events if e.get("event") == "queue.progress"]
        self.assertEqual(told, [("A", 0, 2), ("A", 1, 2), ("A", 2, 2)])
        self.assertTrue(silent.closed.wait(30))

    def test_each_single_is_told_as_its_look_ends_with_the_line_it_was_pasted_on(self):
        held = Held()
        self.addCleanup(held.release.set)
        self.srv.add("/held.mp4", handler=held)
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        self.srv.add("/gone.mp4", MEDIA, "video/mp4", status=404)
        self.srv.add("/list.m3u", "#EXTM3U\n#EXTINF:5,A\n/media/a.mp4\n#EXTINF:5,B\n/media/b.mp4\n",
                     "audio/x-mpegurl")
        fine, gone = self.srv.url("/fine.mp4"), self.srv.url("/gone.mp4")
        urls = [self.srv.url("/held.mp4"), "", "not an address", fine, self.srv.url("/list.m3u"), " " + fine, gone]
        rid = self.eng.send("queue.resolve", {"urls": urls, "cookieSource": "None", "cookiesFile": "",
                                             "resolveId": "T"})
        told = lambda e: e.get("event") == "queue.progress" and "entry" in e["params"]
        # The later addresses are told while the first one's look is still held by its server.
        for at, url in ((3, fine), (6, gone)):
            event = self.eng.wait_event(lambda e, url=url: told(e) and e["params"]["entry"]["url"] == url)
            self.assertEqual(event["params"]["index"], at)
        self.assertTrue(held.began.wait(30))
        self.assertFalse(any(told(e) and e["params"]["index"] == 0 for e in self.eng.events))
        held.release.set()
        got = self.eng.reply(rid)["result"]
        # Each single once, with its look's count, and in the answer too; the listing is the answer's alone.
        singles = [(e["params"]["index"], e["params"]["entry"], e["params"]["looked"])
                   for e in self.eng.events if told(e)]
        self.assertEqual(sorted(at for at, _, _ in singles), [0, 3, 6])
        self.assertEqual(len({looked for _, _, looked in singles}), 3)
        self.assertEqual(max(e["params"]["looked"] for e in self.eng.events if e.get("event") == "queue.progress"), 4)
        self.assertEqual(singles[-1][0], 0)
        self.assertEqual({at: entry for at, entry, _ in singles},
                         {0: got["singles"][0], 3: got["singles"][1], 6: got["singles"][2]})
        self.assertIn("404", got["singles"][2]["failure"])
        self.assertEqual(len(got["listings"]), 1)

    def test_a_named_batch_can_be_cancelled(self):
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        silent = Hostile("silent")
        self.srv.add("/silent.html", handler=silent)
        urls = [self.srv.url("/fine.mp4"), self.srv.url("/silent.html")]
        # Unknown or finished batches: nothing to cancel, and no error.
        self.assertEqual(self.eng.result("queue.cancelResolve", {"resolveId": "none"}), {})
        rid = self.eng.send("queue.resolve", {"urls": urls, "cookieSource": "None", "cookiesFile": "",
                                             "resolveId": "B"})
        self.eng.wait_event(lambda e: e.get("event") == "queue.progress" and e["params"]["looked"] == 1)
        # The silent look has reached the server (under load it may not have yet): the cancel has a
        # connection to cut.
        self.assertTrue(silent.began.wait(30))
        self.assertEqual(self.eng.result("queue.cancelResolve", {"resolveId": "B"}), {})
        got = self.eng.reply(rid)["result"]
        self.assertEqual([s["url"] for s in got["singles"]], [urls[0]])
        self.assertEqual(got["notLooked"], [urls[1]])
        self.assertTrue(silent.closed.wait(30))
        # Cancelled while its request still waited: it looks at nothing.
        self.eng.result("test.hold", {"method": "queue.resolve"})
        rid = self.eng.send("queue.resolve", {"urls": urls, "cookieSource": "None", "cookiesFile": "",
                                             "resolveId": "C"})
        self.assertEqual(self.eng.result("queue.cancelResolve", {"resolveId": "C"}), {})
        self.srv.clear_log()
        self.eng.result("test.release", {"method": "queue.resolve"})
        got = self.eng.reply(rid)["result"]
        self.assertEqual((got["singles"], got["notLooked"]), ([], urls))
        self.assertEqual(self.srv.requests_for("/fine.mp4"), [])
        # A batch not named answers as it always did.
        got = self.eng.result("queue.resolve", {"urls": urls[:1], "cookieSource": "None", "cookiesFile": ""})
        self.assertNotIn("notLooked", got)


if __name__ == "__main__":
    unittest.main()
