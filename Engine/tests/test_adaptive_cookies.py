"""A stream's parts get cookies as a browser's player would: a playlist, key, init section, segment or
BaseURL named by a manifest carries its host's cookies only on the same site as the manifest (an IP
address is a site of its own; the port does not count), and never once something on the way was
fetched without them."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase  # noqa: E402
from fixtures.httpserver import MediaServer  # noqa: E402
from test_adaptive_hls import decode_errors  # noqa: E402
from test_adaptive_integrity import SECONDS, encrypted_hls, frame_hashes, source  # noqa: E402
from test_adaptive_shapes import media_files, mpd, template_sets  # noqa: E402
from vamber_engine import net  # noqa: E402
from fixtures.adaptivecase import streams  # noqa: E402

JAR = ("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tone\n"
       "127.0.0.2\tFALSE\t/\tFALSE\t0\tsid\ttwo\n")


class SiteTest(unittest.TestCase):
    def test_what_counts_as_one_site(self):
        cases = [
            # a, b, one site
            ("https://www.example.co.uk/m.m3u8", "https://cdn.example.co.uk:8443/s.ts", True),
            ("https://a.example.com/", "https://example.com/", True),
            ("https://a.example.com/", "https://example.org/", False),
            ("https://alice.github.io/", "https://bob.github.io/", False),  # a public suffix's sites
            ("http://example.com/", "https://example.com/", False),  # the scheme counts, as in browsers
            ("http://127.0.0.1:8000/", "http://127.0.0.1:9000/", True),  # the port does not
            ("http://127.0.0.1/", "http://127.0.0.2/", False),  # each IP address is its own site
            ("http://127.0.0.1/", "http://localhost/", False),
            ("http://[::1]:80/", "http://[::1]:81/", True),
        ]
        for a, b, same in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(net.site(a) == net.site(b), same)


class StreamCookiesTest(AdaptiveCase):
    def setUp(self):
        super().setUp()
        self.other = MediaServer(host="127.0.0.2").start()  # another site
        self.addCleanup(self.other.stop)
        self.port2 = MediaServer().start()  # the same site on another port
        self.addCleanup(self.port2.stop)
        self.jar = self.tmp / "jar.txt"
        self.jar.write_text(JAR)

    def servers(self):
        return {"page": self.srv, "port": self.port2, "other": self.other}

    def cookies(self) -> dict[str, list[str]]:
        """The Cookie header of every request each server saw, by server."""
        return {name: [r.header("Cookie") or "" for r in srv.requests] for name, srv in self.servers().items()}

    def clear(self):
        for srv in self.servers().values():
            srv.clear_log()

    def fetch_both(self, url: str, name: str) -> Path:
        analysis = self.eng.call("analyze", {"url": url, "cookieSource": "None", "cookiesFile": str(self.jar),
                                             "forceGeneric": False}, timeout=60)
        self.assertIn("result", analysis, analysis)
        reply = self.download(url, fileName=name, cookiesFile=str(self.jar))
        self.assertIn("result", reply, reply)
        return Path(reply["result"]["path"])

    def test_hls_parts_get_cookies_only_on_the_masters_site(self):
        files = encrypted_hls()
        media = files["one-key.m3u8"].decode()
        for srv in self.servers().values():
            for name, data in files.items():
                srv.add(f"/s/{name}", data, HLS if name.endswith(".m3u8") else "video/mp2t")
        cases = [
            # what, where the quality playlist is, where its key and segments are, the cookie each gets
            ("all on the master's host", "page", "page", "sid=one", "sid=one"),
            ("parts on another port of the same host", "page", "port", "sid=one", "sid=one"),
            ("parts on another site", "page", "other", "sid=one", ""),
            ("the quality playlist on another site", "other", "other", "", ""),
            # Named by a playlist fetched without cookies: none, even back on the master's site.
            ("only the quality playlist elsewhere", "other", "page", "", ""),
        ]
        reference = frame_hashes(source())
        for n, (what, playlist_on, parts_on, playlist_cookie, parts_cookie) in enumerate(cases):
            with self.subTest(what):
                parts = self.servers()[parts_on]
                text = media.replace('URI="key-a.bin"', f'URI="{parts.url("/s/key-a.bin")}"')
                for i in range(SECONDS):
                    text = text.replace(f"\na{i}.ts\n", f"\n{parts.url(f'/s/a{i}.ts')}\n")
                self.servers()[playlist_on].add(f"/v{n}.m3u8", text, HLS)
                variant = self.servers()[playlist_on].url(f"/v{n}.m3u8")
                self.srv.add(f"/master{n}.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,"
                             f"RESOLUTION=160x120\n{variant}\n", HLS)
                self.clear()
                path = self.fetch_both(self.srv.url(f"/master{n}.m3u8"), f"hls{n}")
                self.assertEqual(frame_hashes(path), reference)
                sent = {what: {r.header("Cookie") or "" for r in srv.requests_for(path)}
                        for what, srv, path in (("master", self.srv, f"/master{n}.m3u8"),
                                                ("playlist", self.servers()[playlist_on], f"/v{n}.m3u8"),
                                                ("key", parts, "/s/key-a.bin"),
                                                *((f"segment {i}", parts, f"/s/a{i}.ts") for i in range(SECONDS)))}
                expected = {"master": {"sid=one"}, "playlist": {playlist_cookie},
                            "key": {parts_cookie}, **{f"segment {i}": {parts_cookie} for i in range(SECONDS)}}
                self.assertEqual(sent, expected)

    def test_dash_base_urls_get_cookies_only_on_the_manifests_site(self):
        for srv in self.servers().values():
            for name, data in media_files("template").items():
                srv.add(f"/p/v/{'b85000/' if name.startswith('chunk-stream0') else ''}{name}", data, "video/mp4")
        for name in media_files("template"):  # each part sent on to another site
            where = f"{'b85000/' if name.startswith('chunk-stream0') else ''}{name}"
            self.srv.add(f"/r/{where}", status=302, location=self.other.url(f"/p/v/{where}"))
        cases = [("a BaseURL on the manifest's host", self.srv.url("/p/v/"), {"page": "sid=one"}),
                 ("a BaseURL on another port", self.port2.url("/p/v/"), {"page": "sid=one", "port": "sid=one"}),
                 ("a BaseURL on another site", self.other.url("/p/v/"), {"page": "sid=one", "other": ""}),
                 ("parts that redirect to another site", self.srv.url("/r/"), {"page": "sid=one", "other": ""})]
        for n, (what, base_url, expected) in enumerate(cases):
            with self.subTest(what):
                base = f"<BaseURL>{base_url}</BaseURL>"
                self.srv.add(f"/m{n}.mpd", mpd(f'<Period id="p">{base}{template_sets()}</Period>', "PT4S"),
                             "application/dash+xml")
                self.clear()
                path = self.fetch_both(self.srv.url(f"/m{n}.mpd"), f"dash{n}")
                info, video, audio, _ = streams(path)
                self.assertEqual((len(video), len(audio)), (1, 1))
                self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
                self.assertEqual(decode_errors(path), "")
                seen = self.cookies()
                for name, cookie in expected.items():
                    self.assertTrue(seen[name], f"{name} saw no request")
                    self.assertEqual(set(seen[name]), {cookie}, f"{name}: {seen[name]}")


if __name__ == "__main__":
    unittest.main()
