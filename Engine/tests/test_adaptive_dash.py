"""DASH manifests analysed and downloaded; live, protected, encrypted and broken streams."""
import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, frame_hashes, language, streams, tone  # noqa: E402
from fixtures.media import _made_folder, dash_files, hls_files, media_file  # noqa: E402
from vamber_engine.retries import RETRY_LIMIT  # noqa: E402

ROLE = '<Role schemeIdUri="urn:mpeg:dash:role:2011" value="{}"/>'
AUDIO_PURPOSE = '<Accessibility schemeIdUri="urn:tva:metadata:cs:AudioPurposeCS:2007" value="1"/>'


def role_files(seconds: int = 4) -> dict[str, bytes]:
    """A DASH stream ("m.mpd", no roles yet) with picture, an English audio description (660 Hz,
    128 kb/s, adaptation set 1), the English main sound (440 Hz, set 2) and French (880 Hz, set 3)."""
    def make(folder: Path):
        tones = [a for hz in (660, 440, 880) for a in ("-f", "lavfi", "-i", f"sine=frequency={hz}:duration={seconds}")]
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", f"testsrc=size=160x120:rate=10:duration={seconds}"] + tones
                       + ["-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-c:v", "libx264", "-preset",
                          "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a:0", "128k", "-b:a:1",
                          "64k", "-b:a:2", "64k", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=eng",
                          "-metadata:s:a:2", "language=fra", "-f", "dash", "-seg_duration", "2", "-use_template", "1",
                          "-use_timeline", "1", "-adaptation_sets", "id=0,streams=v id=1,streams=1 id=2,streams=2 "
                                                                    "id=3,streams=3", str(folder / "m.mpd")],
                       check=True, stdin=subprocess.DEVNULL, timeout=120)
    folder = _made_folder(f"dash-roles-{seconds}", make)
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


def with_marks(mpd: str, marks: dict[str, str], dropped: tuple[str, ...] = ()) -> str:
    """The manifest with each adaptation set's marks (Role, Accessibility) put in, by set id."""
    for set_id, mark in marks.items():
        mpd = re.sub(rf'(<AdaptationSet id="{set_id}"[^>]*>)', lambda m: m.group(1) + mark, mpd)
    for set_id in dropped:
        mpd = re.sub(rf'<AdaptationSet id="{set_id}".*?</AdaptationSet>', "", mpd, flags=re.S)
    return mpd


class DashTest(AdaptiveCase):
    def setUp(self):
        super().setUp()
        self.serve("/d", dash_files())
        self.url = self.srv.url("/d/manifest.mpd")

    def test_analysis_and_downloads(self):
        result = self.analyze(self.url)
        self.assertEqual(result["availableQualities"], ["720p", "360p", "audio"])
        self.assertAlmostEqual(result["duration"], 4.0, delta=0.2)
        self.assertEqual(result["subtitleLanguages"], ["en"])
        self.set_language("en")
        cases = [("720p", 720, "en"), ("360p", 432, "en"), ("1080p", 720, "en")]  # 360p: below all, the lowest
        for quality, height, lang in cases:
            with self.subTest(quality=quality):
                path = self.done(self.url, quality=quality, fileName=f"d {quality}")
                info, video, audio, _ = streams(path)
                self.assertEqual([v["height"] for v in video], [height])
                self.assertEqual([language(a) for a in audio], [lang])
                self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        self.set_language("fr")
        path = self.done(self.url, quality="audio", audioOnly=True, container="M4A", fileName="d sound",
                         subtitleMode="file")
        info, video, audio, _ = streams(path)
        self.assertEqual((path.suffix, video, [language(a) for a in audio]), (".m4a", [], ["fr"]))
        self.assertIn("Hello there", (self.out / "d sound.en.vtt").read_text())

    def test_og_video_page_naming_the_manifest(self):
        page = ('<html><head><title>Tour</title><meta property="og:title" content="Dash tour">'
                '<meta property="og:video" content="/d/manifest.mpd">'
                '<meta property="og:video:type" content="application/dash+xml"></head><body></body></html>')
        self.srv.add_page("/dash-page", page)
        path = self.done(self.srv.url("/dash-page"), quality="720p")
        self.assertEqual(path.name, "Dash tour.mp4")
        self.assertEqual([v["height"] for v in streams(path)[1]], [720])


class DashMainAudioTest(AdaptiveCase):
    def test_the_main_audio_before_a_described_or_commentary_one(self):
        files = role_files()
        self.serve("/r", {n: d for n, d in files.items() if n != "m.mpd"})
        mpd = files["m.mpd"].decode()
        main, described = ROLE.format("main"), ROLE.format("description")
        cases = [
            # name, marks by adaptation set, sets left out, interface language, tone heard
            ("described", {"1": described, "2": main, "3": main}, (), "en", 440),
            ("purpose", {"1": main + AUDIO_PURPOSE, "2": main, "3": main}, (), "en", 440),
            ("commentary", {"1": ROLE.format("commentary")}, (), "en", 440),
            ("french", {"1": described, "2": main, "3": main}, (), "fr", 880),
            ("only-described", {"1": described, "3": main}, ("2",), "en", 660),  # nothing else in English
        ]
        for name, marks, dropped, lang, hz in cases:
            with self.subTest(name=name):
                self.srv.add(f"/r/{name}.mpd", with_marks(mpd, marks, dropped), "application/dash+xml")
                self.set_language(lang)
                path = self.done(self.srv.url(f"/r/{name}.mpd"), fileName=name)
                info, video, audio, _ = streams(path)
                self.assertEqual((len(video), len(audio)), (1, 1))
                self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
                self.assertAlmostEqual(tone(path), hz, delta=15)


class StreamFailureTest(AdaptiveCase):
    def test_live_protected_and_missing_segments_fail_clearly(self):
        files = hls_files()
        index = files["index.m3u8"].decode()
        live = index.replace("#EXT-X-ENDLIST\n", "").replace("#EXT-X-PLAYLIST-TYPE:VOD\n", "")
        drm = index.replace("#EXTINF", '#EXT-X-KEY:METHOD=SAMPLE-AES,URI="skd://key",KEYFORMAT="com.example"\n'
                                       "#EXTINF", 1)
        self.serve("/s", {name: data for name, data in files.items() if name != "index.m3u8"})
        self.srv.add("/s/live.m3u8", live, HLS)
        self.srv.add("/s/drm.m3u8", drm, HLS)
        gone = index.replace("seg0.ts", "missing.ts")
        self.srv.add("/s/gone.m3u8", gone, HLS)
        dynamic = dash_files()["manifest.mpd"].decode().replace('type="static"', 'type="dynamic"')
        self.serve("/d", {n: d for n, d in dash_files().items() if n != "manifest.mpd"})
        self.srv.add("/d/live.mpd", dynamic, "application/dash+xml")
        cases = [("/s/live.m3u8", "live", "a live stream cannot be downloaded yet"),
                 ("/d/live.mpd", "live", "a live stream cannot be downloaded yet"),
                 ("/s/drm.m3u8", "drm", "(DRM)"),
                 ("/s/gone.m3u8", "segment", "404")]
        for path, detail, words in cases:
            with self.subTest(path=path):
                reply = self.download(self.srv.url(path))
                err = reply["error"]
                self.assertEqual((err["code"], err["detail"]), (1003, detail))
                self.assertIn(words, err["message"])
        self.assertFalse([p for p in self.out.iterdir() if not p.name.endswith(".parts")])

    def test_a_dropped_segment_is_fetched_again_at_once_then_by_the_rule(self):
        files = hls_files()
        self.serve("/r", files)
        segment = files["seg0.ts"]
        tries = []

        def flaky(handler):  # the first answer breaks off half-way, the next ones are whole
            tries.append(handler.command)
            handler.send_response(200)
            handler.send_header("Content-Type", "video/mp2t")
            handler.send_header("Content-Length", str(len(segment)))
            handler.end_headers()
            if handler.command == "HEAD":
                return
            if len(tries) == 1:
                handler.wfile.write(segment[:len(segment) // 2])
                handler.close_connection = True
                return
            handler.wfile.write(segment)
        self.srv.add("/r/seg0.ts", handler=flaky)
        path = self.done(self.srv.url("/r/index.m3u8"))
        self.assertEqual(frame_hashes(path), frame_hashes(media_file("video.mp4")))
        self.assertEqual(tries, ["GET", "GET"])
        progress = self.eng.events_for(self.eng.events[-1]["params"]["jobId"], "job.progress")
        self.assertEqual(progress[-1]["params"]["downloaded"], len(segment))  # the broken try is not counted

        # One that always drops is fetched again at once, then by the rule's tries (each said in the
        # log), and fails naming the segment.
        tries.clear()
        self.srv.add("/r/seg0.ts", handler=lambda h: (tries.append(h.command), h.connection.shutdown(2)))
        rid, job = self.start_download(self.srv.url("/r/index.m3u8"), fileName="broken")
        err = self.eng.reply(rid, 120)["error"]
        self.assertEqual((err["detail"], len(tries)), ("segment", 2 * (RETRY_LIMIT + 1)))
        self.assertIn("segment 1 of 1", err["message"])
        self.assertEqual(len([e for e in self.eng.events_for(job, "job.log")
                              if e["params"]["key"] == "log_download_retry"]), RETRY_LIMIT)

    def test_aes_128_encrypted_stream(self):
        folder = self.tmp / "enc"
        folder.mkdir()
        key = os.urandom(16)
        (folder / "key.bin").write_bytes(key)
        (folder / "keyinfo").write_text(f"key.bin\n{folder / 'key.bin'}\n")
        source = media_file("video.mp4", 4)
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", str(source), "-c", "copy",
                        "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_key_info_file",
                        str(folder / "keyinfo"), "-hls_segment_filename", str(folder / "e%d.ts"),
                        str(folder / "enc.m3u8")], check=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertIn("METHOD=AES-128", (folder / "enc.m3u8").read_text())
        self.assertNotIn(b"\x47\x40", (folder / "e0.ts").read_bytes()[:2])  # not plain MPEG-TS
        self.serve("/e", {p.name: p.read_bytes() for p in folder.iterdir() if p.name != "keyinfo"})
        path = self.done(self.srv.url("/e/enc.m3u8"))
        info, video, audio, _ = streams(path)
        self.assertEqual(([v["height"] for v in video], len(audio)), ([120], 1))
        self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        self.assertEqual(frame_hashes(path), frame_hashes(source))
        self.assertEqual(len(self.srv.requests_for("/e/key.bin", "GET")), 1)


if __name__ == "__main__":
    unittest.main()
