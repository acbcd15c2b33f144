"""Adaptive streams whose server misbehaves: Range ignored or answered with other bytes, error pages
answered with 200 in place of segments, encrypted streams paused and resumed, keys that are missing
or wrong, and live streams seen through their master playlist. Each download is compared frame by
frame with what was served."""
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, frame_hashes, streams  # noqa: E402
from fixtures.media import _made_folder, dash_files, hls_files  # noqa: E402
from test_adaptive_shapes import generated, media_files  # noqa: E402
from vamber_engine import fetcher  # noqa: E402
from vamber_engine.transfer import Progress  # noqa: E402

SECONDS = 8  # eight segments of one second


def _ffmpeg(*args: str) -> None:
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True,
                   stdin=subprocess.DEVNULL, timeout=120)


_source: list[Path] = []


def source() -> Path:
    """Eight seconds of picture and sound in MPEG-TS, a key frame every second."""
    if _source:  # the fixtures below are made under a lock that is not reentrant
        return _source[0]

    def make(folder: Path):
        _ffmpeg("-f", "lavfi", "-i", f"testsrc=size=160x120:rate=10:duration={SECONDS}",
                "-f", "lavfi", "-i", f"sine=frequency=440:duration={SECONDS}", "-c:v", "libx264", "-preset",
                "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", str(folder / "src.ts"))
    _source.append(_made_folder("integrity-source", make) / "src.ts")
    return _source[0]


def _hls(folder: Path, name: str, *options: str) -> None:
    _ffmpeg("-i", str(source()), "-c", "copy", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
            *options, str(folder / f"{name}.m3u8"))


def made(key: str, make) -> dict[str, bytes]:
    source()
    return files_of(_made_folder(key, make))


def files_of(folder: Path) -> dict[str, bytes]:
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir()) if p.is_file() and p.name != "keyinfo"}


def plain_hls() -> dict[str, bytes]:
    """"plain.m3u8" with segments p0.ts ... p7.ts."""
    return made("integrity-plain", lambda f: _hls(f, "plain", "-hls_segment_filename", str(f / "p%d.ts")))


def single_file_hls() -> dict[str, bytes]:
    """"one.m3u8": eight byte ranges (#EXT-X-BYTERANGE) of one.ts."""
    return made("integrity-single", lambda f: _hls(f, "one", "-hls_flags", "single_file",
                                                   "-hls_segment_filename", str(f / "one.ts")))


def encrypted_hls() -> dict[str, bytes]:
    """AES-128: "one-key.m3u8" (a0.ts ... a7.ts under key-a.bin) and "two-keys.m3u8" (a0 ... a3 under
    key-a.bin, then b4 ... b7 under key-b.bin), both written by ffmpeg's muxer."""
    def make(folder: Path):
        for name in ("a", "b"):
            (folder / f"key-{name}.bin").write_bytes(os.urandom(16))
            (folder / "keyinfo").write_text(f"key-{name}.bin\n{folder / f'key-{name}.bin'}\n")
            _hls(folder, name, "-hls_key_info_file", str(folder / "keyinfo"),
                 "-hls_segment_filename", str(folder / f"{name}%d.ts"))
        (folder / "a.m3u8").rename(folder / "one-key.m3u8")
        text = (folder / "one-key.m3u8").read_text()
        b_key = (folder / "b.m3u8").read_text().split("#EXT-X-KEY:", 1)[1].split("\n", 1)[0]
        head, tail = text.split("#EXTINF:1.000000,\na4.ts\n")
        tail = "#EXTINF:1.000000,\na4.ts\n" + tail
        for n in range(4, SECONDS):
            tail = tail.replace(f"a{n}.ts", f"b{n}.ts")
        (folder / "two-keys.m3u8").write_text(head + f"#EXT-X-KEY:{b_key}\n" + tail)
        (folder / "b.m3u8").unlink()
    return made("integrity-encrypted", make)


PAGE = b"<!DOCTYPE html><html><head><title>Busy</title></head><body>Try again later.</body></html>\n"


def page_handler(tries: list, body: bytes, pages: int = 1 << 30):
    """Answers the first `pages` requests with 200 and an HTML page, the later ones with body."""
    def handle(handler):
        tries.append(handler.command)
        data, ctype = (PAGE, "text/html") if len(tries) <= pages else (body, "video/mp2t")
        handler.send_response(200)
        handler.send_header("Content-Type", ctype)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        if handler.command != "HEAD":
            handler.wfile.write(data)
    return handle


class IntegrityCase(AdaptiveCase):
    def setUp(self):
        super().setUp()
        self.reference = frame_hashes(source())

    def assert_whole(self, path: Path):
        info, video, audio, _ = streams(path)
        self.assertEqual(([v["height"] for v in video], len(audio)), ([120], 1))
        self.assertAlmostEqual(info.duration, SECONDS, delta=0.3)
        self.assertEqual(frame_hashes(path), self.reference)


class RangeTest(IntegrityCase):
    def test_a_server_ignoring_range_gives_each_segment_its_own_bytes(self):
        # HLS byte ranges of one file, and a DASH list of byte ranges with an initialization range.
        self.serve("/h", single_file_hls(), **{"one.ts": {"ranges": False}})
        single = media_files("single")
        self.serve("/d", single, **{name: {"ranges": False} for name in single})
        self.srv.add("/d/m.mpd", (generated() / "single" / "m.mpd").read_text(), "application/dash+xml")
        path = self.done(self.srv.url("/h/one.m3u8"), fileName="hls")
        self.assert_whole(path)
        # Taken once, not once per segment: only the fetchers that asked before the first answer came.
        self.assertLessEqual(len(self.srv.requests_for("/h/one.ts", "GET")), fetcher.FETCHERS)
        path = self.done(self.srv.url("/d/m.mpd"), fileName="dash")
        info, video, audio, _ = streams(path)
        self.assertEqual(([v["height"] for v in video], len(audio)), ([120], 1))
        self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        self.assertEqual(frame_hashes(path), frame_hashes(generated() / "single" / "m-stream0.mp4"))
        self.assertLessEqual(len(self.srv.requests_for("/d/m-stream0.mp4", "GET")), fetcher.FETCHERS)
        self.assertFalse([p for p in self.out.iterdir() if p.name.endswith(".parts")])

    def test_a_206_with_other_bytes_than_asked_is_an_error(self):
        files = single_file_hls()
        self.serve("/h", files)
        whole = files["one.ts"]

        def from_the_start(handler):  # always the file's first bytes, whatever was asked
            handler.send_response(206)
            handler.send_header("Content-Type", "video/mp2t")
            handler.send_header("Content-Range", f"bytes 0-{len(whole) - 1}/{len(whole)}")
            handler.send_header("Content-Length", str(len(whole)))
            handler.end_headers()
            handler.wfile.write(whole)
        self.srv.add("/h/one.ts", handler=from_the_start)
        err = self.download(self.srv.url("/h/one.m3u8"))["error"]
        self.assertEqual((err["code"], err["detail"]), (1003, "segment"), err)
        self.assertIn("other bytes than those asked", err["message"])
        self.assertEqual([p.name for p in self.out.iterdir() if not p.name.endswith(".parts")], [])


class BodyTest(IntegrityCase):
    def test_a_page_in_place_of_a_segment_is_fetched_again_then_fails_naming_the_segment(self):
        plain = plain_hls()
        encrypted = encrypted_hls()
        dash = dash_files()
        chunk = next(n for n in sorted(dash) if n.startswith("chunk-stream0-") and n.endswith("00003.m4s"))
        cases = [("/p", plain, "plain.m3u8", "p4.ts", "segment 5 of 8 of the video", "MPEG-TS"),
                 ("/e", encrypted, "one-key.m3u8", "a4.ts", "segment 5 of 8 of the video", "MPEG-TS"),
                 ("/d", dash, "manifest.mpd", chunk, "segment 3 of ", "MP4")]
        for prefix, files, playlist, segment, words, kind in cases:
            with self.subTest(segment=segment):
                self.serve(prefix, files)
                tries: list = []
                self.srv.add(f"{prefix}/{segment}", handler=page_handler(tries, files[segment]))
                err = self.download(self.srv.url(f"{prefix}/{playlist}"), fileName=f"page {prefix[1:]}",
                                    quality="480p")["error"]  # the DASH one: its 432-row video
                self.assertEqual((err["code"], err["detail"]), (1003, "segment"), err)
                self.assertIn(words, err["message"])
                self.assertIn("web page (text/html)", err["message"])
                self.assertIn(kind, err["message"])
                self.assertEqual(tries, ["GET", "GET"])  # fetched again once, as a dropped segment is
        self.assertFalse([p for p in self.out.iterdir() if not p.name.endswith(".parts")])

    def test_a_page_answered_once_is_fetched_again_and_the_file_is_whole(self):
        files = plain_hls()
        self.serve("/p", files)
        tries: list = []
        self.srv.add("/p/p4.ts", handler=page_handler(tries, files["p4.ts"], pages=1))
        path = self.done(self.srv.url("/p/plain.m3u8"))
        self.assertEqual(tries, ["GET", "GET"])
        self.assert_whole(path)
        job = self.eng.events[-1]["params"]["jobId"]
        last = self.eng.events_for(job, "job.progress")[-1]["params"]
        self.assertEqual(last["downloaded"], sum(len(v) for k, v in files.items() if k.endswith(".ts")))


class KeyTest(IntegrityCase):
    def test_a_paused_encrypted_stream_resumes_and_finishes(self):
        files = encrypted_hls()
        cases = [("one-key.m3u8", "a5.ts", False), ("two-keys.m3u8", "b5.ts", False),
                 ("two-keys.m3u8", "b5.ts", True)]
        for n, (playlist, held, keys_gone) in enumerate(cases):
            with self.subTest(playlist=playlist, keys_gone=keys_gone):
                prefix = f"/k{n}"
                routes = self.serve(prefix, files)
                routes[held].hold_at = 100
                routes[held].gate.clear()
                url = self.srv.url(f"{prefix}/{playlist}")
                rid, job = self.start_download(url, fileName=f"resumed {n}")
                self.eng.wait_event(lambda e: e["event"] == "job.progress" and e["params"]["jobId"] == job
                                    and e["params"]["fragment"] >= 4, timeout=60)
                self.eng.result("download.pause", {"jobId": job})
                self.assertEqual(self.eng.reply(rid, 60)["error"]["detail"], "paused")
                folder = next(p for p in self.out.iterdir() if p.name.endswith(".parts"))
                keys = sorted(folder.glob("key-*.bin"))
                self.assertTrue(keys)
                if keys_gone:
                    for key in keys:
                        key.unlink()
                routes[held].gate.set()
                self.srv.clear_log()
                reply = self.eng.call("download.start", self.download_params(url, job, fileName=f"resumed {n}"),
                                      timeout=120)
                self.assertIn("result", reply, reply)
                self.assert_whole(Path(reply["result"]["path"]))
                fetched = [r.path.rsplit("/", 1)[1] for r in self.srv.requests if r.command_is("GET")]
                if keys_gone:
                    self.assertEqual(sorted(k for k in fetched if k.startswith("key-")), ["key-a.bin", "key-b.bin"])
                self.assertFalse(list(self.out.glob("*.parts")))

    def test_a_key_that_cannot_be_had_or_does_not_decrypt_says_so(self):
        files = encrypted_hls()
        cases = [("/w", {"key-a.bin": os.urandom(16)}, "one-key.m3u8", "did not decrypt it"),
                 ("/x", {"key-b.bin": os.urandom(16)}, "two-keys.m3u8", "did not decrypt it"),
                 ("/g", {"key-a.bin": None}, "one-key.m3u8", "could not be fetched: 127.0.0.1 answered 404"),
                 ("/s", {"key-a.bin": b"short"}, "one-key.m3u8", "not an AES-128 key")]
        for prefix, swap, playlist, words in cases:
            with self.subTest(prefix=prefix, words=words):
                served = {k: v for k, v in files.items() if k not in swap}
                served.update({k: v for k, v in swap.items() if v is not None})
                self.serve(prefix, served)
                err = self.download(self.srv.url(f"{prefix}/{playlist}"), fileName=prefix[1:])["error"]
                self.assertEqual((err["code"], err["detail"]), (1003, "key"), err)
                self.assertIn("The stream's decryption key", err["message"])
                self.assertIn(words, err["message"])
                for internal in (str(self.tmp), str(self.out), ".m3u8", "ffmpeg"):
                    self.assertNotIn(internal, err["message"])
        self.assertFalse([p for p in self.out.iterdir() if not p.name.endswith(".parts")])


    def test_without_the_cipher_library_an_encrypted_stream_fails_naming_the_package(self):
        blocker = self.tmp / "no-cipher" / "cryptography"
        blocker.mkdir(parents=True)
        (blocker / "__init__.py").write_text("raise ImportError('hidden for this test')\n")
        self.restart_engine({"PYTHONPATH": str(blocker.parent)})
        self.serve("/e", encrypted_hls())
        self.serve("/p", plain_hls())
        err = self.download(self.srv.url("/e/one-key.m3u8"), fileName="locked")["error"]
        self.assertEqual((err["code"], err["detail"]), (1002, "python3-cryptography"), err)
        self.assertIn("python3-cryptography", err["message"])
        self.assertFalse([p for p in self.out.iterdir() if not p.name.endswith(".parts")])
        self.assert_whole(self.done(self.srv.url("/p/plain.m3u8"), fileName="open"))


class EstimateTest(unittest.TestCase):
    def test_bytes_past_a_streams_estimate_never_read_as_more_than_the_whole(self):
        # A stream's total is estimated at each finished segment; bytes of segments still arriving can
        # pass it before the next one finishes.
        sent = []
        progress = Progress(lambda name, params: sent.append(params), "job", "hls", 0, 1000)
        progress.add(1500)
        progress.send()
        last = sent[-1]
        self.assertEqual((last["downloaded"], last["total"], last["fraction"], last["eta"]), (1500, 1500, 1.0, 0.0))
        self.assertEqual(last["speedEngine"]["total"], 1500)
        progress.total = 0  # unknown stays unknown
        progress.send()
        self.assertEqual((sent[-1]["total"], sent[-1]["fraction"]), (0, 0.0))


class LiveTest(AdaptiveCase):
    def test_a_live_master_playlist_is_analysed_as_live_without_a_length(self):
        files = hls_files()
        index = files["index.m3u8"].decode()
        self.serve("/s", {n: d for n, d in files.items() if n != "index.m3u8"})
        self.srv.add("/s/vod.m3u8", index, HLS)
        self.srv.add("/s/live.m3u8", index.replace("#EXT-X-ENDLIST\n", "").replace("#EXT-X-PLAYLIST-TYPE:VOD\n", ""),
                     HLS)
        self.srv.add("/s/open.m3u8", index.replace("#EXT-X-ENDLIST\n", ""), HLS)  # VOD without its end tag
        self.srv.add("/s/event.m3u8", index.replace("#EXT-X-ENDLIST\n", "").replace("VOD", "EVENT"), HLS)
        for name in ("vod", "live", "open", "event"):
            self.srv.add(f"/s/{name}-master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,"
                         f'CODECS="avc1.64000c,mp4a.40.2"\n{name}.m3u8\n', HLS)
        dash = dash_files()
        self.serve("/d", {n: d for n, d in dash.items() if n != "manifest.mpd"})
        self.srv.add("/d/live.mpd", dash["manifest.mpd"].decode().replace('type="static"', 'type="dynamic"'),
                     "application/dash+xml")
        cases = [("/s/live-master.m3u8", True), ("/s/live.m3u8", True), ("/d/live.mpd", True),
                 ("/s/vod-master.m3u8", False), ("/s/open.m3u8", False), ("/s/open-master.m3u8", False),
                 ("/s/event.m3u8", True), ("/s/event-master.m3u8", True)]
        for path, live in cases:
            with self.subTest(path=path):
                result = self.analyze(self.srv.url(path))
                self.assertEqual(result.get("isLive", False), live, result)
                if live:
                    self.assertNotIn("duration", result)
                else:
                    self.assertAlmostEqual(result["duration"], 2.0, delta=0.2)
        err = self.download(self.srv.url("/s/live-master.m3u8"))["error"]
        self.assertEqual(err["detail"], "live")
        for path in ("/s/open.m3u8", "/s/open-master.m3u8"):
            with self.subTest(download=path):
                info, video, audio, _ = streams(self.done(self.srv.url(path), fileName=path[3:-5]))
                self.assertEqual((len(video), len(audio)), (1, 1))
                self.assertAlmostEqual(info.duration, 2.0, delta=0.3)


if __name__ == "__main__":
    unittest.main()
