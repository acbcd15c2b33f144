"""No server holds an analysis or the engine's network work: an analysis ends within the bound of a look with
its reason, a newer analysis ends the one before it at once, hostile analyses leave the user's looks
answered, and a batch's cancel is answered at once even while its request waits for a thread."""
import time
import unittest

from tests.fixtures.enginecase import EngineCase
from tests.fixtures.httpserver import KINDS, MediaServer
from tests.test_adaptive_shapes import mpd, template_sets
from tests.test_listing_retries import MEDIA, Hostile
from vamber_engine.registry import POOL_SIZES

XLINK = 'xmlns:xlink="http://www.w3.org/1999/xlink"'


def analyze_params(url: str) -> dict:
    return {"url": url, "cookieSource": "None", "cookiesFile": "", "forceGeneric": False}


class AnalysisBoundTest(EngineCase):
    needs_ffmpeg = False

    def test_an_analysis_ends_within_the_bound_with_its_reason_whatever_the_server_does(self):
        # Long enough for ffprobe to reach the media file's server through the relay on a busy machine.
        eng = self.restart_engine({"VAMBER_TEST_LOOK_SECONDS": "6"})
        eng.result("settings.set", {"values": {"language": "fr"}})
        cases = []
        for how in ("silent", "slow headers"):
            hostile = Hostile(how, every=0.5, length=400)
            self.srv.add(f"/{how.replace(' ', '-')}.html", handler=hostile)
            cases.append((f"a page: {how}", self.srv.url(f"/{how.replace(' ', '-')}.html"), hostile))
        # What trickles, from a server of each kind (HTTP/1.0, "Connection: close", chunked, keep-alive).
        for kind in KINDS:
            srv = self.srv if kind == self.srv.kind else MediaServer(kind=kind).start()
            elsewhere = MediaServer(host="127.0.0.2", kind=kind).start()
            for server in {srv, elsewhere}:
                self.addCleanup(server.stop)
            hostile = Hostile("trickle", every=0.5, length=400)  # a trickle of 200 s
            srv.add(f"/{kind}/trickle.html", handler=hostile)
            cases.append((f"{kind}: a page: trickle", srv.url(f"/{kind}/trickle.html"), hostile))
            # A media file that trickles, which ffprobe reads through the engine's relay.
            media = Hostile("trickle", every=0.5, length=400, content_type="video/mp4")
            srv.add(f"/{kind}/media.mp4", handler=media)
            cases.append((f"{kind}: a media file: trickle", srv.url(f"/{kind}/media.mp4"), media))
            # A DASH manifest that reads at once, but one of its remote Periods trickles (on another host).
            trickle = Hostile("trickle", every=0.5, length=400)
            elsewhere.add("/period.xml", handler=trickle)
            srv.add(f"/{kind}/remote.mpd", mpd(f'<Period duration="PT4S">{template_sets()}</Period>'
                                               f'<Period xlink:href="{elsewhere.url("/period.xml")}" '
                                               'xlink:actuate="onLoad"/>', "PT8S").replace("<MPD ", f"<MPD {XLINK} ", 1),
                    "application/dash+xml")
            cases.append((f"{kind}: a manifest's remote Period: trickle", srv.url(f"/{kind}/remote.mpd"), trickle))
        for what, url, hostile in cases:
            with self.subTest(what):
                reply = eng.call("analyze", analyze_params(url), timeout=60)
                error = reply.get("error", {})
                self.assertEqual((error.get("code"), error.get("detail")), (1003, "timeout"), reply)
                self.assertEqual(error["message"],
                                 "Le serveur n'a pas fini de répondre en 6 s : l'analyse a été arrêtée.")
                # The analysis let go of the server: its connection was closed, not left to run on.
                self.assertTrue(hostile.began.is_set())
                self.assertTrue(hostile.closed.wait(30))

    def test_a_newer_analysis_ends_the_one_before_and_hostile_ones_leave_the_users_work_answered(self):
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        self.srv.add_page("/page.html", "<html><head><title>Words</title></head><body>hi</body></html>")
        hostile = [Hostile("trickle", every=0.5, length=400) for _ in range(POOL_SIZES["web"])]
        for n, server in enumerate(hostile):
            self.srv.add(f"/hostile{n}.html", handler=server)
        # As a page does that asks for an analysis of itself at each click: six at once.
        rids = [self.eng.send("analyze", analyze_params(self.srv.url(f"/hostile{n}.html")))
                for n in range(len(hostile))]
        # The last one is reading its page: a look at a pasted address is answered meanwhile.
        last = f"/hostile{len(hostile) - 1}.html"
        deadline = time.monotonic() + 30
        while not self.srv.requests_for(last, "GET") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.srv.requests_for(last, "GET"))
        got = self.eng.result("queue.resolve", {"urls": [self.srv.url("/fine.mp4")], "cookieSource": "None",
                                                "cookiesFile": "", "resolveId": "R"})
        self.assertEqual([(s["url"], s.get("failure")) for s in got["singles"]], [(self.srv.url("/fine.mp4"), None)])
        # So is the user's own analysis, which ends the one before it.
        reply = self.eng.call("analyze", analyze_params(self.srv.url("/page.html")))
        self.assertIn("no video or audio", reply.get("error", {}).get("message", ""), reply)
        # Each hostile analysis was answered as replaced by the next, and let go of its server.
        for n, rid in enumerate(rids):
            error = self.eng.reply(rid, 5).get("error", {})
            self.assertEqual((error.get("code"), error.get("detail")), (1001, "superseded"), n)
            if self.srv.requests_for(f"/hostile{n}.html", "GET"):
                self.assertTrue(hostile[n].closed.wait(30), n)

    def test_a_batch_is_answered_at_its_cancel_while_its_request_waits_for_a_thread(self):
        route = self.srv.add_page("/held.html", "<html><body>" + "x" * 5000 + "</body></html>", hold_at=100)
        self.addCleanup(route.gate.set)
        self.srv.add("/fine.mp4", MEDIA, "video/mp4")
        self.srv.add("/other.mp4", MEDIA, "video/mp4")
        # Every thread of the network work is held by a listing's page that does not come.
        held = [self.eng.send("listing.page", {"source": self.srv.url("/held.html"), "offset": 0, "count": 5,
                                               "section": "", "cookieSource": "None", "cookiesFile": ""})
                for _ in range(POOL_SIZES["web"])]
        pasted = [self.srv.url("/fine.mp4"), "not an address", self.srv.url("/other.mp4")]
        rid = self.eng.send("queue.resolve", {"urls": pasted, "cookieSource": "None", "cookiesFile": "",
                                              "resolveId": "W"})
        self.assertEqual(self.eng.result("queue.cancelResolve", {"resolveId": "W"}), {})
        got = self.eng.reply(rid, 10)["result"]
        self.assertEqual((got["singles"], got["listings"]), ([], []))
        self.assertEqual(got["notLooked"], [pasted[0], pasted[2]])
        self.assertEqual([n["reason"] for n in got["notes"]], ["not-a-url"])
        # Once the threads are free, a later batch is answered: the cancelled one never looked at anything.
        route.gate.set()
        for page in held:
            self.assertIn("error", self.eng.reply(page, 30))
        later = self.eng.result("queue.resolve", {"urls": [self.srv.url("/later.mp4")], "cookieSource": "None",
                                                  "cookiesFile": ""})
        self.assertIn("404", later["singles"][0]["failure"])
        self.assertEqual(self.srv.requests_for("/fine.mp4") + self.srv.requests_for("/other.mp4"), [])


if __name__ == "__main__":
    unittest.main()
