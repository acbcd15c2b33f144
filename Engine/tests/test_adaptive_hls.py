"""HLS master playlists analysed and downloaded at the chosen quality with the right audio and
subtitles, paused and resumed, against streams made with ffmpeg."""
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, frame_hashes, language, streams, tone  # noqa: E402
from fixtures.httpserver import embed_page  # noqa: E402
from fixtures.media import _made_folder, hls_master_files  # noqa: E402
from vamber_engine import timedtext  # noqa: E402

TONES = {"en": 440, "described": 660, "fr": 880, "de": 550}


def audio_choice_files(seconds: int = 4) -> dict[str, bytes]:
    """Playlists of two-second MPEG-TS segments: "mux" (picture with the English sound inside),
    "video" (picture only), and sound only: "en", "described" (English audio description), "fr",
    "de", each its own tone; and two masters: "master-muxed.m3u8" (English DEFAULT without a URI, French
    and German with theirs) and "master-described.m3u8" (the described English listed first, then the
    English DEFAULT, then French), both of one audio group."""
    def hls(folder: Path, name: str, inputs: list[str], codecs: list[str]):
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *inputs, *codecs, "-f", "hls",
                        "-hls_time", "2", "-hls_playlist_type", "vod",
                        "-hls_segment_filename", str(folder / f"{name}_%d.ts"), str(folder / f"{name}.m3u8")],
                       check=True, stdin=subprocess.DEVNULL, timeout=60)

    def make(folder: Path):
        picture = ["-f", "lavfi", "-i", f"testsrc=size=160x120:rate=10:duration={seconds}"]
        video = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "20", "-pix_fmt", "yuv420p"]
        aac = ["-c:a", "aac", "-b:a", "64k"]
        hls(folder, "mux", picture + ["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}"], video + aac)
        hls(folder, "video", picture, video)
        for name, hz in TONES.items():
            hls(folder, name, ["-f", "lavfi", "-i", f"sine=frequency={hz}:duration={seconds}"], aac)

        def media_line(name, lang, extra=""):
            return f'#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",LANGUAGE="{lang}",NAME="{name}"{extra}\n'
        variant = '#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x120,CODECS="avc1.42c00c,mp4a.40.2",AUDIO="aud"\n'
        (folder / "master-muxed.m3u8").write_text(
            "#EXTM3U\n#EXT-X-VERSION:4\n" + media_line("English", "en", ",DEFAULT=YES,AUTOSELECT=YES")
            + media_line("Français", "fr", ',AUTOSELECT=YES,URI="fr.m3u8"')
            + media_line("Deutsch", "de", ',AUTOSELECT=YES,URI="de.m3u8"') + variant + "mux.m3u8\n")
        (folder / "master-described.m3u8").write_text(
            "#EXTM3U\n#EXT-X-VERSION:4\n"
            + media_line("English (described)", "en", ',AUTOSELECT=YES,'
                         'CHARACTERISTICS="public.accessibility.describes-video",URI="described.m3u8"')
            + media_line("English", "en", ',DEFAULT=YES,AUTOSELECT=YES,URI="en.m3u8"')
            + media_line("Français", "fr", ',AUTOSELECT=YES,URI="fr.m3u8"') + variant + "video.m3u8\n")
    folder = _made_folder(f"hls-audio-choice-{seconds}", make)
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


class HlsMasterTest(AdaptiveCase):
    def setUp(self):
        super().setUp()
        self.serve("/h", hls_master_files())
        self.url = self.srv.url("/h/master.m3u8")

    def test_analysis_offers_what_the_renditions_offer(self):
        result = self.analyze(self.url)
        # 288 and 432 rows both count as 360p (below the lowest name, between two names).
        self.assertEqual(result["availableQualities"], ["720p", "480p", "360p", "audio"])
        self.assertEqual((result["isListing"], result["probed"]), (False, True))
        self.assertTrue(result["sourceLabel"].startswith("1280×720"), result)
        self.assertAlmostEqual(result["duration"], 4.0, delta=0.2)
        self.assertEqual(result["subtitleLanguages"], ["en", "fr"])

    def test_each_quality_takes_the_right_rendition_and_one_audio(self):
        self.set_language("de")  # no German audio: the default (English) one
        cases = [
            ("720p", {}, 720, "en"),
            ("1080p", {}, 720, "en"),  # above the best: the best
            ("360p", {}, 288, "en"),  # the best one not above 360 rows
            ("480p", {"container": "MKV"}, 432, "en"),
        ]
        for quality, over, height, lang in cases:
            with self.subTest(quality=quality):
                path = self.done(self.url, quality=quality, fileName=f"q {quality}", **over)
                info, video, audio, _ = streams(path)
                self.assertEqual([v["height"] for v in video], [height])
                self.assertEqual([language(a) for a in audio], [lang])
                self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        self.set_language("fr")
        path = self.done(self.url, quality="720p", fileName="french")
        _, video, audio, _ = streams(path)
        self.assertEqual(([v["height"] for v in video], [language(a) for a in audio]), ([720], ["fr"]))
        path = self.done(self.url, quality="audio", audioOnly=True, container="MP3", fileName="sound")
        info, video, audio, _ = streams(path)
        self.assertEqual((path.suffix, video, len(audio)), (".mp3", [], 1))
        self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        self.assertFalse([p for p in self.out.iterdir() if p.name.endswith(".parts")])

    def test_subtitles_saved_and_embedded(self):
        path = self.done(self.url, quality="360p", subtitleMode="both", fileName="with subs")
        _, _, _, subs = streams(path)
        self.assertEqual(sorted(language(s) for s in subs), ["en", "fr"])
        saved = {p.name: p.read_text() for p in self.out.glob("with subs.*.vtt")}
        self.assertEqual(sorted(saved), ["with subs.en.vtt", "with subs.fr.vtt"])
        # Both segments of each playlist, joined in order.
        self.assertLess(saved["with subs.en.vtt"].index("Hello there"), saved["with subs.en.vtt"].index("Goodbye"))
        self.assertIn("Au revoir", saved["with subs.fr.vtt"])

    def test_pause_keeps_segments_and_resume_fetches_only_the_rest(self):
        reference = self.done(self.url, quality="720p", fileName="reference")
        self.srv.clear_log()
        route = self.srv.routes["/h/s3_002.ts"]
        route.hold_at = 100
        route.gate.clear()
        rid, job = self.start_download(self.url, quality="720p", fileName="paused")
        self.eng.wait_event(lambda e: e["event"] == "job.progress" and e["params"]["jobId"] == job
                            and e["params"]["fragment"] >= 4, timeout=60)
        self.eng.result("download.pause", {"jobId": job})
        err = self.eng.reply(rid, 60)["error"]
        self.assertEqual((err["code"], err.get("detail")), (1001, "paused"))
        folders = [p for p in self.out.iterdir() if p.name.endswith(".parts")]
        self.assertEqual(len(folders), 1)
        kept = {p.name for p in folders[0].iterdir() if not p.name.endswith(".tmp")}
        self.assertTrue(kept)
        progress = [e["params"] for e in self.eng.events_for(job, "job.progress")]
        self.assertTrue(all(p["fragmentCount"] == progress[0]["fragmentCount"] > 4 for p in progress))
        self.assertTrue(all(0 < p["total"] and p["downloaded"] <= p["total"] for p in progress[1:]), progress)

        route.gate.set()
        fetched_before = {r.path for r in self.srv.requests if r.command_is("GET") and r.path.endswith(".ts")}
        self.srv.clear_log()
        resumed = self.eng.call("download.start", self.download_params(self.url, job, quality="720p",
                                                                       fileName="paused"), timeout=120)
        self.assertIn("result", resumed, resumed)
        path = Path(resumed["result"]["path"])
        fetched_after = {r.path for r in self.srv.requests if r.command_is("GET") and r.path.endswith(".ts")}
        self.assertTrue(fetched_after)
        # Segments complete before the pause are not fetched again.
        # Kept files are "<track>-<n>.ts" for segment n - 1 of its playlist: the 720p video is s3_*,
        # the English audio s4_*.
        prefix = {"video": "s3", "audio": "s4"}
        done_before = {f"/h/{prefix[name.split('-')[0]]}_{int(name.split('-')[1][:6]) - 1:03d}.ts"
                       for name in kept if name.endswith(".ts")}
        self.assertFalse(done_before & fetched_after, (done_before, fetched_after))
        self.assertTrue(done_before <= fetched_before)
        self.assertEqual(frame_hashes(path), frame_hashes(reference))
        self.assertFalse([p for p in self.out.iterdir() if p.name.endswith(".parts")])

    def test_cancel_leaves_nothing(self):
        route = self.srv.routes["/h/s3_001.ts"]
        route.hold_at = 100
        route.gate.clear()
        rid, job = self.start_download(self.url, quality="720p")
        self.eng.wait_event(lambda e: e["event"] == "job.progress" and e["params"]["jobId"] == job
                            and e["params"]["downloaded"] > 0, timeout=60)
        self.eng.result("download.cancel", {"jobId": job})
        self.assertEqual(self.eng.reply(rid, 60)["error"]["code"], 1001)
        self.assertEqual(self.files_in(self.out), [])
        self.assertEqual(self.eng.events_for(job, "job.state")[-1]["params"]["state"], "cancelled")

    def test_a_page_embedding_the_manifest(self):
        self.srv.add_page("/watch", embed_page("Harbour tour", "/h/master.m3u8", mime=HLS))
        result = self.analyze(self.srv.url("/watch"))
        self.assertEqual((result["title"], result["availableQualities"]),
                         ("Harbour tour", ["720p", "480p", "360p", "audio"]))
        path = self.done(self.srv.url("/watch"), quality="480p")
        self.assertEqual(path.name, "Harbour tour.mp4")
        self.assertEqual([v["height"] for v in streams(path)[1]], [432])


def offset_video_files(seconds: int = 10) -> dict[str, bytes]:
    """Picture only, in two-second MPEG-TS segments whose timestamps start at 10 s ("v10.m3u8",
    v10_0.ts ...), as ffmpeg's segmenters usually write them, at 60 s ("v60.m3u8"), and at 10 s
    encrypted with AES-128 ("e10.m3u8" under e10.key)."""
    def make(folder: Path):
        run = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
        (folder / "e10.key").write_bytes(os.urandom(16))
        (folder / "keyinfo").write_text(f"e10.key\n{folder / 'e10.key'}\n")
        for start, name, options in ((10, "v10", []), (60, "v60", []),
                                     (10, "e10", ["-hls_key_info_file", str(folder / "keyinfo")])):
            source = folder / f"source{start}.ts"
            if not source.exists():
                subprocess.run(run + ["-f", "lavfi", "-i", f"testsrc=size=160x120:rate=10:duration={seconds}",
                                      "-c:v", "libx264", "-preset", "ultrafast", "-g", "20", "-pix_fmt", "yuv420p",
                                      "-output_ts_offset", str(start), "-muxdelay", "0", "-muxpreload", "0",
                                      str(source)], check=True, stdin=subprocess.DEVNULL, timeout=60)
            subprocess.run(run + ["-copyts", "-i", str(source), "-c", "copy", "-muxdelay", "0", "-muxpreload", "0",
                                  "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", *options,
                                  "-hls_segment_filename", str(folder / f"{name}_%d.ts"), str(folder / f"{name}.m3u8")],
                           check=True, stdin=subprocess.DEVNULL, timeout=60)
        for made in [*folder.glob("source*.ts"), folder / "keyinfo"]:
            made.unlink()
    folder = _made_folder(f"hls-offset-video-{seconds}", make)
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


def cue_starts(vtt: str) -> list[float]:
    starts = []
    for line in vtt.splitlines():
        if "-->" in line:
            fields = line.split("-->")[0].strip().split(":")  # hours may be left out
            starts.append(sum(float(f) * 60 ** n for n, f in enumerate(reversed(fields))))
    return starts


class SubtitleTimingTest(AdaptiveCase):
    def test_each_segments_cues_follow_its_timestamp_map(self):
        self.serve("/t", offset_video_files())
        at = [1.0, 3.0, 5.0, 7.0, 9.0]  # where each two-second segment's cue belongs in the file

        def stamp(seconds):
            return f"00:00:{seconds:06.3f}"
        cases = [
            # name, video playlist, header of segment i, the cue's time as written in segment i
            ("shifted", "v10", lambda i: f"X-TIMESTAMP-MAP=MPEGTS:{900000 + i * 180000},LOCAL:00:00:00.000",
             lambda i: 1.0),
            ("own-start", "v60", lambda i: f"X-TIMESTAMP-MAP=MPEGTS:{5400000 + i * 180000},LOCAL:00:00:00.000",
             lambda i: 1.0),
            # Local 0 is a second into each segment: the stream's own start counts, not the first map.
            ("late-zero", "v10", lambda i: f"X-TIMESTAMP-MAP=MPEGTS:{990000 + i * 180000},LOCAL:00:00:00.000",
             lambda i: 0.0),
            ("encrypted", "e10", lambda i: f"X-TIMESTAMP-MAP=MPEGTS:{990000 + i * 180000},LOCAL:00:00:00.000",
             lambda i: 0.0),
            ("local", "v10", lambda i: f"X-TIMESTAMP-MAP=LOCAL:00:00:05.000,MPEGTS:{900000 + i * 180000}",
             lambda i: 6.0),
            ("absolute", "v10", lambda i: "X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000", lambda i: at[i]),
            ("no-map", "v10", lambda i: "", lambda i: at[i]),
        ]
        for name, video, header, written in cases:
            with self.subTest(name=name):
                for i in range(len(at)):
                    cue = f"{stamp(written(i))} --> {stamp(written(i) + 0.5)}"
                    self.srv.add(f"/t/{name}_{i}.vtt", f"WEBVTT\n{header(i)}\n\n{cue}\nLine {i}\n", "text/vtt")
                self.srv.add(f"/t/{name}-subs.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                             + "".join(f"#EXTINF:2.0,\n{name}_{i}.vtt\n" for i in range(len(at)))
                             + "#EXT-X-ENDLIST\n", HLS)
                self.srv.add(f"/t/{name}.m3u8", '#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID="subs",NAME="English",'
                             f'LANGUAGE="en",URI="{name}-subs.m3u8"\n#EXT-X-STREAM-INF:BANDWIDTH=200000,'
                             f'RESOLUTION=160x120,CODECS="avc1.42c00c",SUBTITLES="subs"\n{video}.m3u8\n', HLS)
                path = self.done(self.srv.url(f"/t/{name}.m3u8"), subtitleMode="both", fileName=name)
                info, video_streams, _, subs = streams(path)
                self.assertEqual((len(video_streams), len(subs)), (1, 1))
                self.assertAlmostEqual(info.duration, 10.0, delta=0.3)
                saved = (self.out / f"{name}.en.vtt").read_text()
                embedded = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", str(path), "-map",
                                           "0:s:0", "-f", "webvtt", "-"], capture_output=True, check=True,
                                          stdin=subprocess.DEVNULL).stdout.decode()
                for where, text in (("file", saved), ("embedded", embedded)):
                    starts = cue_starts(text)
                    self.assertEqual(len(starts), len(at), (where, text))
                    for got, want in zip(starts, at):
                        self.assertAlmostEqual(got, want, delta=0.05, msg=(where, text))
                self.assertNotIn("X-TIMESTAMP-MAP", saved)  # its times are the file's now


class TimestampMapTest(unittest.TestCase):
    def test_cues_move_by_their_segments_map(self):
        wrap = 1 << 33
        cases = [
            # base, segments, cue starts expected in each
            (900000, ["MPEGTS:900000,LOCAL:00:00:00.000", "MPEGTS:1080000,LOCAL:00:00:00.000"], [1.0, 3.0]),
            (None, ["MPEGTS:900000,LOCAL:00:00:00.000", "MPEGTS:1080000,LOCAL:00:00:00.000"], [1.0, 3.0]),
            (wrap - 90000, ["MPEGTS:90000,LOCAL:00:00:00.000"], [3.0]),  # past the clock's wrap
            (900000, ["MPEGTS:0,LOCAL:00:00:00.000"], [0.0]),  # before the stream's start: at its start
            (0, ["LOCAL:01:00:00.000,MPEGTS:180000"], [0.0]),
            (0, ["LOCAL:00:00:00.500,MPEGTS:180000"], [2.5]),
        ]
        for base, maps, expected in cases:
            with self.subTest(base=base, maps=maps):
                segments = [f"WEBVTT\r\nX-TIMESTAMP-MAP={m}\r\n\r\n00:01.000 --> 00:01.500 line:0\r\nHi\r\n".encode()
                            for m in maps]
                out = [s.decode() for s in timedtext.retime_vtt(segments, base)]
                self.assertEqual([cue_starts(s)[0] for s in out], expected, out)
                self.assertTrue(all("line:0\nHi" in s and "X-TIMESTAMP-MAP" not in s for s in out), out)
        plain = [b"WEBVTT\n\n00:01.000 --> 00:01.500\nHi\n"]
        self.assertEqual(timedtext.retime_vtt(plain, 900000), plain)
        self.assertIsNone(timedtext.timestamp_map(b"WEBVTT\n\nX-TIMESTAMP-MAP=MPEGTS:1,LOCAL:00:00.000\n"))


class MainAudioTest(AdaptiveCase):
    """The sound saved is the main one in the interface language: the variant's own when its rendition
    has no URI, the main track before the described one."""

    def setUp(self):
        super().setUp()
        self.serve("/a", audio_choice_files())

    def fetched(self, *names):
        return sorted({r.path.rsplit("/", 1)[1] for r in self.srv.requests if r.command_is("GET")
                       and r.path.rsplit("/", 1)[1].split("_")[0].split(".")[0] in names})

    def test_the_main_audio_in_the_wanted_language_is_saved(self):
        cases = [
            # master, interface language, audio only, tone saved, playlists that must not be fetched
            ("master-muxed.m3u8", "en", False, "en", ("fr", "de")),
            ("master-muxed.m3u8", "en", True, "en", ("fr", "de")),
            ("master-muxed.m3u8", "fr", False, "fr", ("de",)),
            ("master-described.m3u8", "en", False, "en", ("described", "fr")),
            ("master-described.m3u8", "en", True, "en", ("described", "fr")),
            ("master-described.m3u8", "es", False, "en", ("described", "fr")),  # no Spanish: the default
        ]
        for n, (master, lang, audio_only, heard, untouched) in enumerate(cases):
            with self.subTest(master=master, lang=lang, audio_only=audio_only):
                self.set_language(lang)
                self.srv.clear_log()
                over = {"quality": "audio", "audioOnly": True, "container": "M4A"} if audio_only else {}
                path = self.done(self.srv.url(f"/a/{master}"), fileName=f"choice {n}", **over)
                info, video, audio, _ = streams(path)
                self.assertEqual((len(video), len(audio)), (0 if audio_only else 1, 1))
                self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
                self.assertAlmostEqual(tone(path), TONES[heard], delta=15)
                # The reply is in: everything the download fetched is in the server's log.
                self.assertEqual(self.fetched(*untouched), [])


if __name__ == "__main__":
    unittest.main()
