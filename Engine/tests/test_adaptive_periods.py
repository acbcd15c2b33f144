"""DASH programmes whose Periods differ: a Period with sound only before the programme's picture, remote
Periods (xlink) fetched in their place by the manifest's own rules, Periods that resolve to zero left out;
and a download that never ends "done" without the picture it was to hold."""
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, streams  # noqa: E402
from fixtures.httpserver import MediaServer  # noqa: E402
from test_adaptive_hls import audio_choice_files, decode_errors, frame_times, tone_at  # noqa: E402
from test_adaptive_shapes import media_files, mpd, template_sets  # noqa: E402
from vamber_engine import dash, streamplan  # noqa: E402

XLINK = 'xmlns:xlink="http://www.w3.org/1999/xlink"'
AD, PROGRAMME = 880, 440  # the tone of each; ads are red 320x240, the programme a test pattern at 160x120
AD_SETS = template_sets().replace("b$Bandwidth$/", "").replace('width="160" height="120"', 'width="320" height="240"')
AD_SOUND = '<AdaptationSet contentType="audio"' + AD_SETS.split('<AdaptationSet contentType="audio"')[1]


def xmpd(periods: str, duration: str) -> str:
    """An MPD that declares the xlink namespace."""
    return mpd(periods, duration).replace("<MPD ", f"<MPD {XLINK} ", 1)


def pictures_between(path: Path, start: float, end: float) -> int:
    """Frames of the file's picture shown from start to end seconds (from its first frame) that are not
    plain black. The picture may change size from one run to the next."""
    times = frame_times(path)
    gray = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
                           "scale=8:8,format=gray", "-f", "rawvideo", "-"],
                          capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout
    lumas = [sum(gray[i:i + 64]) / 64 for i in range(0, len(gray), 64)]
    first = times[0] if times else 0.0
    return sum(1 for at, luma in zip(times, lumas) if start <= at - first < end and luma > 20)


class PeriodKindsTest(unittest.TestCase):
    """What is fetched is chosen over the whole programme, each Period's renditions by the same rules."""

    def test_the_kinds_fetched_are_those_of_the_whole_programme(self):
        def period(ident: str, video: bool, audio: bool) -> str:
            sets = ""
            if video:
                sets += ('<AdaptationSet contentType="video" mimeType="video/mp4"><Representation id="v" '
                         f'bandwidth="90000" width="160" height="120"><BaseURL>{ident}-v.mp4</BaseURL>'
                         "</Representation></AdaptationSet>")
            if audio:
                sets += ('<AdaptationSet contentType="audio" mimeType="audio/mp4" lang="en"><Representation id="a" '
                         f'bandwidth="64000"><BaseURL>{ident}-a.mp4</BaseURL></Representation></AdaptationSet>')
            return f'<Period id="{ident}" duration="PT10S">{sets}</Period>'
        cases = [
            # what, Periods (picture?, sound?), audio only, the picture's files, the sound's files
            ("a pre-roll with sound only", [(False, True), (True, True)], False, ["p1-v.mp4"],
             ["p0-a.mp4", "p1-a.mp4"]),
            ("a slate without sound", [(True, True), (True, False), (True, True)], False,
             ["p0-v.mp4", "p1-v.mp4", "p2-v.mp4"], ["p0-a.mp4", "p2-a.mp4"]),
            ("a picture only in the first Period", [(True, False), (False, True)], False, ["p0-v.mp4"], ["p1-a.mp4"]),
            ("sound only, asked of a pre-roll with a picture only", [(True, False), (True, True)], True,
             [], ["p1-a.mp4"]),
        ]
        for what, shapes, audio_only, pictures, sounds in cases:
            with self.subTest(what):
                text = mpd("".join(period(f"p{n}", *shape) for n, shape in enumerate(shapes)),
                           f"PT{10 * len(shapes)}S")
                chosen = streamplan.plan(None, dash.parse_mpd(text, "http://h/m.mpd"), "1080p", audio_only,
                                       "en", False)
                for track, files in ((chosen.video, pictures), (chosen.audio, sounds)):
                    got = [s.uri.rsplit("/", 1)[1] for s in track.segments.segments] if track is not None else []
                    self.assertEqual(got, files)
                    if track is not None:  # each run is its Period's, by number
                        self.assertEqual([run[0][1].part for run in track.parts()],
                                         [int(f[1]) for f in files])
                        self.assertEqual(track.segments.duration, 10.0 * len(files))

    def test_a_period_with_nothing_in_it_and_no_length_lasts_nothing(self):
        sound = ('<AdaptationSet contentType="audio" mimeType="audio/mp4"><Representation id="a" bandwidth="64000">'
                 "<BaseURL>a.mp4</BaseURL></Representation></AdaptationSet>")
        manifest = dash.parse_mpd(mpd(f"<Period/><Period>{sound}</Period>", "PT10S"), "http://h/m.mpd")
        self.assertEqual(manifest.starts, [0.0, 0.0])
        chosen = streamplan.plan(None, manifest, "1080p", False, "en", False)
        self.assertEqual((chosen.video, chosen.audio.segments.duration), (None, 10.0))
        # One that lasts but has nothing to play is named.
        lasting = dash.parse_mpd(mpd(f'<Period duration="PT5S"/><Period>{sound}</Period>', "PT15S"),
                                      "http://h/m.mpd")
        with self.assertRaisesRegex(streamplan.StreamError, r"Period 1 of 2 of the stream \(from 0 s\) has no video"):
            streamplan.plan(None, lasting, "1080p", False, "en", False)


class PeriodStreamsTest(AdaptiveCase):
    def setUp(self):
        super().setUp()
        for name, data in media_files("template").items():  # the programme; its video under its bit rate
            self.srv.add(f"/p/v/{'b85000/' if name.startswith('chunk-stream0') else ''}{name}", data, "video/mp4")
        for name, data in media_files("ad").items():
            self.srv.add(f"/p/ad/{name}", data, "video/mp4")

    def serve_manifest(self, path: str, text: str) -> str:
        self.srv.add(path, text, "application/dash+xml")
        return self.srv.url(path)

    def analyze_reply(self, url: str, **over) -> dict:
        params = {"url": url, "cookieSource": "None", "cookiesFile": "", "forceGeneric": False}
        params.update(over)
        return self.eng.call("analyze", params, timeout=60)

    def assert_ad_then_programme(self, path: Path, seconds: float = 8.0):
        info, video, audio, _ = streams(path)
        self.assertEqual((len(video), len(audio)), (1, 1))
        self.assertAlmostEqual(info.duration, seconds, delta=0.3)
        self.assertEqual(decode_errors(path), "")
        self.assertAlmostEqual(tone_at(path, 1.5), AD, delta=40)
        self.assertAlmostEqual(tone_at(path, seconds - 2.5), PROGRAMME, delta=40)
        # The programme's four seconds of picture at ten frames a second.
        self.assertAlmostEqual(pictures_between(path, seconds - 4.0, seconds), 40, delta=3)

    def test_a_first_period_with_sound_only_keeps_the_programmes_picture(self):
        periods = (f'<Period id="ad" duration="PT4S"><BaseURL>ad/</BaseURL>{AD_SOUND}</Period>'
                   f'<Period id="show" duration="PT4S"><BaseURL>v/</BaseURL>{template_sets()}</Period>')
        url = self.serve_manifest("/p/pre-roll.mpd", mpd(periods, "PT8S"))
        result = self.analyze_reply(url)["result"]
        self.assertEqual((result["availableQualities"][-1], result["duration"]), ("audio", 8.0))
        self.assertGreater(len(result["availableQualities"]), 1, result)  # a picture size beside "audio"
        # Sound only: every Period has sound to take, and no picture is fetched.
        path = self.done(url, fileName="pre-roll sound", quality="audio", audioOnly=True, container="M4A")
        info, video, audio, _ = streams(path)
        self.assertEqual((len(video), len(audio)), (0, 1))
        self.assertAlmostEqual(info.duration, 8.0, delta=0.3)
        self.assertAlmostEqual(tone_at(path, 5.5), PROGRAMME, delta=40)
        self.assertEqual([r.path for r in self.srv.requests if "chunk-stream0" in r.path], [])
        # The picture and the sound: the picture from where the programme starts (before it, the join's own).
        self.assert_ad_then_programme(self.done(url, fileName="pre-roll"))

    def test_a_file_without_the_picture_it_was_to_hold_is_never_done(self):
        # A variant that names a picture size but carries sound alone.
        for name, data in audio_choice_files().items():
            self.srv.add(f"/s/{name}", data, HLS if name.endswith(".m3u8") else "video/mp2t")
        self.srv.add("/s/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x120,"
                                       'CODECS="avc1.42c00c,mp4a.40.2"\nen.m3u8\n', HLS)
        reply = self.download(self.srv.url("/s/master.m3u8"), fileName="no picture")
        err = reply.get("error", {})
        self.assertEqual((err.get("code"), err.get("detail")), (1003, "incomplete"), reply)
        self.assertIn("no picture", err["message"])
        self.assertEqual([p.name for p in self.out.iterdir() if not p.name.endswith(".parts")], [])

    def test_remote_periods_take_their_place_and_those_resolving_to_zero_are_left_out(self):
        programme = f'<Period id="show" duration="PT4S"><BaseURL>v/</BaseURL>{template_sets()}</Period>'
        ad = f'<Period id="ad" duration="PT4S"><BaseURL>ad/</BaseURL>{AD_SETS}</Period>'
        # Remote Periods: their own address is where their relative addresses start.
        self.srv.add("/p/remote/show.xml", '<?xml version="1.0"?>\n' + programme.replace(
            "<Period ", '<Period xmlns="urn:mpeg:dash:schema:mpd:2011" ', 1), "application/xml")
        self.srv.add("/p/remote/both.xml", ad.replace("<BaseURL>ad/", "<BaseURL>../ad/") + programme, "text/xml")
        for name, data in media_files("template").items():
            self.srv.add(f"/p/remote/v/{'b85000/' if name.startswith('chunk-stream0') else ''}{name}", data,
                         "video/mp4")

        def remote(href: str, actuate: str = "onLoad") -> str:
            return f'<Period xlink:href="{href}" xlink:actuate="{actuate}"/>'
        zero = remote("urn:mpeg:dash:resolve-to-zero:2013")
        cases = [
            # what, Periods, length, the ad first?
            ("the programme elsewhere", ad + remote(self.srv.url("/p/remote/show.xml", host="localhost")), 8, True),
            ("the first Period elsewhere, by a relative address", remote("remote/show.xml"), 4, False),
            ("a remote answer of two Periods, fetched on request", remote("remote/both.xml", "onRequest"), 8, True),
            ("Periods that resolve to zero", zero + ad + zero + programme + zero, 8, True),
        ]
        for n, (what, periods, seconds, with_ad) in enumerate(cases):
            with self.subTest(what):
                url = self.serve_manifest(f"/p/{n}.mpd", xmpd(periods, f"PT{seconds}S"))
                reply = self.analyze_reply(url)
                self.assertIn("result", reply, reply)
                self.assertEqual(reply["result"]["duration"], seconds)
                self.assertGreater(len(reply["result"]["availableQualities"]), 1, reply)
                path = self.done(url, fileName=what)
                if with_ad:
                    self.assert_ad_then_programme(path)
                    continue
                info, video, audio, _ = streams(path)
                self.assertEqual((len(video), len(audio)), (1, 1))
                self.assertAlmostEqual(info.duration, seconds, delta=0.3)
                self.assertAlmostEqual(tone_at(path, 1.5), PROGRAMME, delta=40)

    def test_a_remote_period_gets_its_own_hosts_cookies_and_is_never_local_or_too_large(self):
        jar = self.tmp / "jar.txt"
        jar.write_text("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tsecret\n")
        programme = f'<Period id="show" duration="PT4S"><BaseURL>v/</BaseURL>{template_sets()}</Period>'
        ad = f'<Period id="ad" duration="PT4S"><BaseURL>ad/</BaseURL>{AD_SETS}</Period>'
        self.srv.add("/p/show.xml", programme, "application/xml")
        # A local Period that would play, its segments on the server under a folder of their own.
        local = self.tmp / "show.xml"
        local.write_text(programme.replace("<BaseURL>v/</BaseURL>", f"<BaseURL>{self.srv.url('/p/local/')}</BaseURL>"))
        for name, data in media_files("template").items():
            self.srv.add(f"/p/local/{'b85000/' if name.startswith('chunk-stream0') else ''}{name}", data, "video/mp4")
        # A remote Period larger than the manifest's limit (32 MB with the manifest itself).
        self.srv.add("/p/large.xml", programme.replace("</Period>", "<!--" + "x" * (33 << 20) + "--></Period>"),
                     "application/xml")
        self.srv.add("/p/page.xml", "<html><body><p>Sign in</p></body></html>", "text/html")
        self.srv.add("/p/hop.xml", status=302, location=self.srv.url("/p/show.xml", host="localhost"))
        self.srv.add("/p/hop-local.xml", status=302, location=local.as_uri())
        cases = [("another host", self.srv.url("/p/show.xml", host="localhost"), ""),
                 ("a redirect to another host", self.srv.url("/p/hop.xml"), ""),
                 ("a redirect to a local file", self.srv.url("/p/hop-local.xml"), "redirected to file:"),
                 ("a local file", local.as_uri(), "is not a web address"),
                 ("too large", self.srv.url("/p/large.xml", host="localhost"), "larger than 32 MB"),
                 ("a page instead", self.srv.url("/p/page.xml", host="localhost"), "is not a Period but a html")]
        for n, (what, href, refused) in enumerate(cases):
            with self.subTest(what):
                url = self.serve_manifest(f"/p/hostile-{n}.mpd",
                                          xmpd(ad + f'<Period xlink:href="{href}" xlink:actuate="onLoad"/>', "PT8S"))
                self.srv.clear_log()
                analysis = self.analyze_reply(url, cookiesFile=str(jar))
                reply = self.download(url, fileName=what, cookiesFile=str(jar))
                if refused:
                    for answer in (analysis, reply):
                        self.assertEqual(answer.get("error", {}).get("code"), 1003, answer)
                        self.assertIn(refused, answer["error"]["message"])
                    # Both replies are in: nothing the local Period names was ever asked for.
                    self.assertEqual([r.path for r in self.srv.requests if r.path.startswith("/p/local/")], [])
                    self.assertEqual([p.suffix for p in self.out.glob(f"{what}*") if p.suffix != ".parts"], [])
                    continue
                self.assertEqual(analysis["result"]["duration"], 8.0, analysis)
                self.assertIn("result", reply, reply)
                self.assert_ad_then_programme(Path(reply["result"]["path"]))
                hosts: dict[str, list[str]] = {}
                for r in self.srv.requests:
                    hosts.setdefault((r.header("Host") or "").split(":")[0], []).append(r.header("Cookie") or "")
                self.assertTrue(hosts.get("localhost"), hosts.keys())
                self.assertEqual([c for c in hosts["localhost"] if "sid" in c], [])
                self.assertTrue(all("sid=secret" in c for c in hosts["127.0.0.1"]), hosts["127.0.0.1"])


class RemotePeriodBoundsTest(AdaptiveCase):
    """Remote Periods are few and fetched as a browser's player would: another origin's without cookies."""

    needs_ffmpeg = False
    PROGRAMME = f'<Period id="show" duration="PT4S">{template_sets()}</Period>'

    def analyze_reply(self, url: str, cookies_file: str = "") -> dict:
        return self.eng.call("analyze", {"url": url, "cookieSource": "None", "cookiesFile": cookies_file,
                                         "forceGeneric": False}, timeout=60)

    def serve_manifest(self, path: str, periods: str) -> str:
        self.srv.add(path, xmpd(periods, "PT8S"), "application/dash+xml")
        return self.srv.url(path)

    def test_a_manifest_that_names_too_many_remote_periods_is_refused_with_the_reason(self):
        def fan_out(handler):  # 50 remote Periods at each of three levels, then a Period that plays
            depth = int(handler.path.split("d=")[1].split("&")[0])
            body = self.PROGRAMME if depth == 3 else "".join(
                f'<Period xlink:href="/fan?d={depth + 1}&amp;n={n}" {XLINK}/>' for n in range(50))
            handler.send_response(200)
            handler.send_header("Content-Type", "application/xml")
            handler.send_header("Content-Length", str(len(body.encode())))
            handler.end_headers()
            handler.wfile.write(body.encode())
        self.srv.add("/fan", handler=fan_out)
        self.srv.add("/empty.xml", "", "application/xml")
        cases = [("fanning out three deep", "".join(f'<Period xlink:href="/fan?d=1&amp;n={n}"/>' for n in range(50)),
                  "/fan"),
                 ("empty answers", self.PROGRAMME + '<Period xlink:href="/empty.xml"/>' * 300, "/empty.xml")]
        for n, (what, periods, remote) in enumerate(cases):
            with self.subTest(what):
                self.srv.clear_log()
                reply = self.analyze_reply(self.serve_manifest(f"/many{n}.mpd", periods))
                error = reply.get("error", {})
                self.assertEqual(error.get("code"), 1003, reply)
                self.assertIn("names more than 256 Periods elsewhere", error["message"])
                self.assertEqual(len(self.srv.requests_for(remote)), 256)

    def test_a_remote_period_on_another_origin_gets_no_cookies(self):
        elsewhere = MediaServer(host="127.0.0.2").start()
        other_port = MediaServer().start()
        for server in (elsewhere, other_port):
            self.addCleanup(server.stop)
            server.add("/show.xml", self.PROGRAMME, "application/xml")
        self.srv.add("/show.xml", self.PROGRAMME, "application/xml")
        self.srv.add("/hop", status=302, location=elsewhere.url("/show.xml"))
        elsewhere.add("/back", status=302, location=self.srv.url("/show.xml"))
        jar = self.tmp / "jar.txt"
        jar.write_text("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tone\n127.0.0.2\tFALSE\t/\tFALSE\t0\tsid\ttwo\n")
        cases = [
            # what, the remote Period's address, the server it ends at, the cookie it gets there
            ("the manifest's own origin", "/show.xml", self.srv, "sid=one"),
            ("another host", elsewhere.url("/show.xml"), elsewhere, ""),
            ("another host, without a scheme", elsewhere.url("/show.xml").replace("http:", ""), elsewhere, ""),
            ("another host through a redirect", "/hop", elsewhere, ""),
            ("back from another host through a redirect", elsewhere.url("/back"), self.srv, ""),
            ("another port of the same host", other_port.url("/show.xml"), other_port, ""),
        ]
        for n, (what, href, server, cookie) in enumerate(cases):
            with self.subTest(what):
                url = self.serve_manifest(f"/origin{n}.mpd", self.PROGRAMME + f'<Period xlink:href="{href}"/>')
                for each in (self.srv, elsewhere, other_port):
                    each.clear_log()
                reply = self.analyze_reply(url, str(jar))
                self.assertEqual(reply.get("result", {}).get("duration"), 8.0, reply)
                self.assertEqual([r.header("Cookie") or "" for r in server.requests_for("/show.xml")], [cookie])
                # The manifest itself is asked for with its host's cookies.
                self.assertEqual([r.header("Cookie") for r in self.srv.requests_for(f"/origin{n}.mpd", "GET")],
                                 ["sid=one"])

    def test_a_manifest_and_its_periods_are_read_once_per_analysis(self):
        self.srv.add("/gone.mpd", xmpd(self.PROGRAMME + '<Period xlink:href="/gone.xml"/>', "PT8S"),
                     "application/dash+xml")
        self.srv.add("/hls/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120\nv.m3u8\n",
                     HLS)
        self.srv.add("/hls/v.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns.ts\n#EXT-X-ENDLIST\n", HLS)
        cases = [
            # what, the address, what its analysis says, the files it reads
            ("a manifest whose remote Period is gone", "/gone.mpd", "404", ["/gone.mpd", "/gone.xml"]),
            ("an HLS master playlist", "/hls/master.m3u8", None, ["/hls/master.m3u8", "/hls/v.m3u8"]),
        ]
        for what, path, failure, read in cases:
            with self.subTest(what):
                self.srv.clear_log()
                reply = self.analyze_reply(self.srv.url(path))
                if failure:
                    self.assertIn(failure, reply.get("error", {}).get("message", ""), reply)
                else:
                    self.assertEqual(reply.get("result", {}).get("duration"), 2.0, reply)
                self.assertEqual([len(self.srv.requests_for(p, "GET")) for p in read], [1] * len(read))


if __name__ == "__main__":
    unittest.main()
