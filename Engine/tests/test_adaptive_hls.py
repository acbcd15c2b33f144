"""HLS master playlists analysed and downloaded at the chosen quality with the right audio and
subtitles, paused and resumed, and programmes with ad breaks (other stream IDs, codecs or picture
sizes behind a discontinuity) and gaps, against streams made with ffmpeg."""
import array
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
    English DEFAULT, then French), both of one audio group; "master-spaced.m3u8": the described English
    marked DEFAULT, its list of characteristics and its attributes spaced after their commas, then the
    main English."""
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
        (folder / "master-spaced.m3u8").write_text(
            "#EXTM3U\n#EXT-X-VERSION:4\n"
            + media_line("English (described)", "en", ', DEFAULT=YES, AUTOSELECT=YES, CHARACTERISTICS='
                         '"public.accessibility.describes-music-and-sound, public.accessibility.describes-video", '
                         'URI="described.m3u8"')
            + media_line("English", "en", ',AUTOSELECT=YES,URI="en.m3u8"') + variant + "video.m3u8\n")
    folder = _made_folder(f"hls-audio-choice-{seconds}", make)
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


from vamber_engine import media  # noqa: E402

PROGRAMME, AD = 440, 880  # the tone of each


def _ffmpeg(*args: str) -> None:
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True,
                   stdin=subprocess.DEVNULL, timeout=120)


def _segments(folder: Path, name: str, picture: str, tone: int, seconds: int, video: list[str], pid: int):
    """One-second MPEG-TS segments <name>0.ts ... with their playlist <name>.m3u8, the streams at pid, pid + 1."""
    _ffmpeg("-f", "lavfi", "-i", f"{picture}:rate=10:duration={seconds}",
            "-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}", *video, "-g", "10",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "1",
            "-hls_playlist_type", "vod", "-hls_segment_options", f"mpegts_start_pid={pid:#x}",
            "-hls_segment_filename", str(folder / f"{name}%d.ts"), str(folder / f"{name}.m3u8"))


H264 = ["-c:v", "libx264", "-preset", "ultrafast"]
HEVC = ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error"]


def ad_break_files() -> dict[str, bytes]:
    """A six-second programme (test pattern, 440 Hz, H.264, PIDs 0x100/0x101: p0.ts ... p5.ts) and
    three-second ads (a red picture, 880 Hz): "a" H.264 at PIDs 0x300/0x301, "h" HEVC at 0x300/0x301,
    "s" H.264 at 320x240 on the programme's own PIDs."""
    def make(folder: Path):
        _segments(folder, "p", "testsrc=size=160x120", PROGRAMME, 6, H264, 0x100)
        _segments(folder, "a", "color=c=red:size=160x120", AD, 3, H264, 0x300)
        _segments(folder, "h", "color=c=red:size=160x120", AD, 3, HEVC, 0x300)
        _segments(folder, "s", "color=c=red:size=320x240", AD, 3, H264, 0x100)
    folder = _made_folder("ad-breaks", make)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.suffix == ".ts"}


def fmp4_ad_break_files() -> dict[str, bytes]:
    """fMP4 segments, each stream with its own initialization part: a six-second programme
    (fp-init.mp4, fp0.m4s ... fp5.m4s; test pattern, 440 Hz) and a three-second HEVC ad at 320x240
    (fa-init.mp4, fa0.m4s ... fa2.m4s; red, 880 Hz), and "fmp4.m3u8": the ad, a discontinuity with
    the programme's initialization part, the programme."""
    def make(folder: Path):
        for name, picture, tone, seconds, video in (("fp", "testsrc=size=160x120", PROGRAMME, 6, H264),
                                                    ("fa", "color=c=red:size=320x240", AD, 3, HEVC)):
            _ffmpeg("-f", "lavfi", "-i", f"{picture}:rate=10:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}", *video, "-g", "10",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "1",
                    "-hls_playlist_type", "vod", "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename",
                    f"{name}-init.mp4", "-hls_segment_filename", str(folder / f"{name}%d.m4s"),
                    str(folder / f"{name}.m3u8"))
        ad, programme = ((folder / f"{n}.m3u8").read_text().split("#EXT-X-ENDLIST")[0] for n in ("fa", "fp"))
        programme = programme.split("#EXT-X-PLAYLIST-TYPE:VOD\n")[1]
        (folder / "fmp4.m3u8").write_text(ad + "#EXT-X-DISCONTINUITY\n" + programme + "#EXT-X-ENDLIST\n")
    folder = _made_folder("fmp4-ad-break", make)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.suffix in (".mp4", ".m4s") or p.name == "fmp4.m3u8"}


def separate_ad_break_files() -> dict[str, bytes]:
    """Video and sound in renditions of their own, a three-second ad (red, 880 Hz, PIDs 0x300...)
    before a six-second programme in both: "master.m3u8" (v.m3u8 and a.m3u8), and "uneven.m3u8"
    whose sound (a-uneven.m3u8) has no ad."""
    def make(folder: Path):
        for name, picture, tone, seconds, pid in (("m", "testsrc=size=160x120", PROGRAMME, 6, 0x100),
                                                  ("n", "color=c=red:size=160x120", AD, 3, 0x300)):
            _ffmpeg("-f", "lavfi", "-i", f"{picture}:rate=10:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}", "-map", "0:v", "-map", "1:a",
                    *H264, "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "hls",
                    "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_segment_options", f"mpegts_start_pid={pid:#x}",
                    "-var_stream_map", "v:0 a:0", "-hls_segment_filename", str(folder / f"{name}%v_%d.ts"),
                    str(folder / f"{name}%v.m3u8"))

        def entries(name: str) -> str:
            return (folder / name).read_text().split("#EXT-X-PLAYLIST-TYPE:VOD\n")[1].split("#EXT-X-ENDLIST")[0]
        head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n"
        for kind, n in (("v", 0), ("a", 1)):
            (folder / f"{kind}.m3u8").write_text(head + entries(f"n{n}.m3u8") + "#EXT-X-DISCONTINUITY\n"
                                                 + entries(f"m{n}.m3u8") + "#EXT-X-ENDLIST\n")
        (folder / "a-uneven.m3u8").write_text(head + entries("m1.m3u8") + "#EXT-X-ENDLIST\n")
        for name, audio in (("master", "a.m3u8"), ("uneven", "a-uneven.m3u8")):
            (folder / f"{name}.m3u8").write_text(
                '#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="en",LANGUAGE="en",DEFAULT=YES,'
                f'URI="{audio}"\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,'
                'CODECS="avc1.42c00a,mp4a.40.2",AUDIO="aud"\nv.m3u8\n')
    folder = _made_folder("separate-ad-break", make)
    return {p.name: p.read_bytes() for p in folder.iterdir()
            if p.suffix == ".ts" or p.name in ("master.m3u8", "uneven.m3u8", "v.m3u8", "a.m3u8", "a-uneven.m3u8")}


def playlist(*runs: list[str], gaps: tuple = ()) -> str:
    """A media playlist of one-second segments, a discontinuity between runs; names in gaps are marked GAP."""
    lines = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:1", "#EXT-X-PLAYLIST-TYPE:VOD"]
    for n, run in enumerate(runs):
        if n:
            lines.append("#EXT-X-DISCONTINUITY")
        for name in run:
            lines += (["#EXT-X-GAP"] if name in gaps else []) + ["#EXTINF:1.000000,", name]
    return "\n".join(lines + ["#EXT-X-ENDLIST", ""])


def run(prefix: str, count: int, first: int = 0) -> list[str]:
    return [f"{prefix}{i}.ts" for i in range(first, first + count)]


def tone_at(path: Path, at: float) -> float:
    """The frequency of the file's sound around `at` seconds, from its zero crossings."""
    raw = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-ss", str(at), "-i", media.file_arg(path),
                          "-t", "0.5", "-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"],
                         capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout
    samples = array.array("h", raw)
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(samples) / 8000) if samples else 0.0


def decode_errors(path: Path) -> str:
    return subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-i", media.file_arg(path), "-f", "null", "-"],
                          capture_output=True, stdin=subprocess.DEVNULL).stderr.decode()


def video_frames(path: Path) -> int:
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", media.file_arg(path)],
                         capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout
    return int(out.decode().strip().split(",")[0])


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


def restarting_ad_files() -> dict[str, bytes]:
    """One-second MPEG-TS segments of a four-second ad (red, 880 Hz: r0.ts ... r3.ts) whose timestamps
    start at 50 s and an eight-second programme (test pattern, 440 Hz: q0.ts ... q7.ts) starting at
    10 s, each made on its own as an inserted ad is."""
    def make(folder: Path):
        for name, picture, hz, seconds, start in (("r", "color=c=red:size=160x120", AD, 4, 50),
                                                 ("q", "testsrc=size=160x120", PROGRAMME, 8, 10)):
            _ffmpeg("-f", "lavfi", "-i", f"{picture}:rate=10:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency={hz}:duration={seconds}", *H264, "-g", "10",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-output_ts_offset", str(start),
                    "-muxdelay", "0", "-muxpreload", "0", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                    "-hls_segment_filename", str(folder / f"{name}%d.ts"), str(folder / f"{name}.m3u8"))
    folder = _made_folder("hls-restarting-ad", make)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.suffix == ".ts"}


def embedded_vtt(path: Path) -> str:
    return subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", str(path), "-map", "0:s:0", "-f",
                           "webvtt", "-"], capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout.decode()


def frame_times(path: Path) -> list[float]:
    """When each picture of the file is shown, in order."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                          "-of", "csv=p=0", media.file_arg(path)], capture_output=True, check=True,
                         stdin=subprocess.DEVNULL).stdout.decode()
    return sorted(float(line.strip(",")) for line in out.split() if line.strip(",") not in ("", "N/A"))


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

    def test_each_runs_cues_count_from_that_runs_own_start(self):
        # Every subtitle segment maps local 0 to its picture segment's first timestamp. A cue belongs with
        # the picture it was written for: its run's first frame in the file plus its time in that run.
        self.serve("/r", restarting_ad_files())
        cues = {"q1.ts": 1.2, "q3.ts": 3.2, "q5.ts": 5.2, "q7.ts": 7.2, "r2.ts": 2.2}  # segment -> clip time
        mid = [run("q", 4), run("r", 4), run("q", 4, 4)]
        cases = [
            # name, runs, subtitles cut like the picture, (run, seconds into it) of each cue in order
            ("pre-roll", [run("r", 4), run("q", 8)], True, [(0, 2.2), (1, 1.2), (1, 3.2), (1, 5.2), (1, 7.2)]),
            ("mid-roll", mid, True, [(0, 1.2), (0, 3.2), (1, 2.2), (2, 1.2), (2, 3.2)]),
            # Subtitles listed without the discontinuities: each segment goes with the run it plays in.
            ("uncut", mid, False, [(0, 1.2), (0, 3.2), (1, 2.2), (2, 1.2), (2, 3.2)]),
        ]
        for name, runs, cut, placed in cases:
            with self.subTest(name):
                for segment in sum(runs, []):
                    index = int(segment[1:-3])
                    mpegts = ((50 if segment.startswith("r") else 10) + index) * 90000  # its clip's own clock
                    local = cues.get(segment, 0.0) - index
                    cue = f"00:00:{local:06.3f} --> 00:00:{local + 0.5:06.3f}\n{segment}\n" if segment in cues else ""
                    self.srv.add(f"/r/{name}-{segment[:-3]}.vtt",
                                 f"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:{mpegts},LOCAL:00:00:00.000\n\n{cue}", "text/vtt")
                self.srv.add(f"/r/{name}.m3u8", playlist(*runs), HLS)
                subtitles = playlist(*runs) if cut else playlist(sum(runs, []))
                self.srv.add(f"/r/{name}-subs.m3u8", subtitles.replace(".ts", ".vtt").replace(
                    "\nq", f"\n{name}-q").replace("\nr", f"\n{name}-r"), HLS)
                self.srv.add(f"/r/{name}-master.m3u8", '#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID="subs",'
                             f'NAME="English",LANGUAGE="en",URI="{name}-subs.m3u8"\n#EXT-X-STREAM-INF:BANDWIDTH=200000,'
                             f'RESOLUTION=160x120,CODECS="avc1.42c00c,mp4a.40.2",SUBTITLES="subs"\n{name}.m3u8\n', HLS)
                path = self.done(self.srv.url(f"/r/{name}-master.m3u8"), subtitleMode="both", fileName=name)
                info, _, _, subs = streams(path)
                self.assertEqual(len(subs), 1)
                self.assertAlmostEqual(info.duration, 12.0, delta=0.3)
                frames = frame_times(path)
                self.assertAlmostEqual(len(frames), 120, delta=3)
                firsts = [frames[10 * sum(map(len, runs[:k]))] for k in range(len(runs))]  # ten frames a segment
                at = [firsts[k] + seconds for k, seconds in placed]
                saved = (self.out / f"{name}.en.vtt").read_text()
                for where, text in (("file", saved), ("embedded", embedded_vtt(path))):
                    starts = cue_starts(text)
                    self.assertEqual(len(starts), len(at), (where, text))
                    for got, want in zip(starts, at):
                        self.assertAlmostEqual(got, want, delta=0.05, msg=(where, text, at))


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
            ("master-spaced.m3u8", "en", False, "en", ("described", "fr")),
            ("master-spaced.m3u8", "en", True, "en", ("described", "fr")),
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
                self.assertEqual(language(audio[0]), heard)
                # The reply is in: everything the download fetched is in the server's log.
                self.assertEqual(self.fetched(*untouched), [])


class AdBreakTest(AdaptiveCase):
    def assert_programme(self, path: Path, tones: list[tuple[float, int]], seconds: float):
        info, video, audio, _ = streams(path)
        self.assertEqual((len(video), len(audio)), (1, 1))
        self.assertAlmostEqual(info.duration, seconds, delta=0.4)
        self.assertAlmostEqual(video_frames(path), seconds * 10, delta=3)
        self.assertEqual(decode_errors(path), "")
        for at, tone in tones:
            self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")

    def test_each_run_between_discontinuities_is_in_the_file_in_order(self):
        self.serve("/b", ad_break_files())
        pre, mid = [(1.5, AD), (4.5, PROGRAMME), (7.5, PROGRAMME)], [(1.5, PROGRAMME), (4.5, AD), (7.5, PROGRAMME)]
        cases = [("pre-roll, other stream IDs", [run("a", 3), run("p", 6)], pre, "MP4"),
                 ("mid-roll, other stream IDs", [run("p", 3), run("a", 3), run("p", 3, 3)], mid, "MP4"),
                 ("mid-roll in HEVC", [run("p", 3), run("h", 3), run("p", 3, 3)], mid, "MP4"),
                 ("pre-roll in HEVC, into Matroska", [run("h", 3), run("p", 6)], pre, "MKV"),
                 ("pre-roll of another size, same stream IDs", [run("s", 3), run("p", 6)], pre, "MP4")]
        for n, (what, runs, tones, container) in enumerate(cases):
            with self.subTest(what):
                self.srv.add(f"/b/{n}.m3u8", playlist(*runs), HLS)
                url = self.srv.url(f"/b/{n}.m3u8")
                self.assertAlmostEqual(self.analyze(url)["duration"], 9.0, delta=0.2)
                path = self.done(url, fileName=what, container=container)
                self.assert_programme(path, tones, 9.0)
                self.assertEqual(streams(path)[1][0]["codec_name"], "h264")
        self.assertFalse([p for p in self.out.iterdir() if p.name.endswith(".parts")])

    def test_separate_video_and_sound_are_joined_run_by_run(self):
        self.serve("/v", separate_ad_break_files())
        path = self.done(self.srv.url("/v/master.m3u8"), fileName="separate")
        self.assert_programme(path, [(1.5, AD), (4.5, PROGRAMME), (7.5, PROGRAMME)], 9.0)
        err = self.download(self.srv.url("/v/uneven.m3u8"), fileName="uneven")["error"]
        self.assertEqual((err["code"], err["detail"]), (1003, "parts"), err)
        self.assertIn("video comes in 2 parts but its audio in 1", err["message"])

    def test_an_fmp4_ad_break_with_its_own_initialization_part(self):
        self.serve("/f", fmp4_ad_break_files())
        url = self.srv.url("/f/fmp4.m3u8")
        result = self.analyze(url)
        self.assertAlmostEqual(result["duration"], 9.0, delta=0.2)
        self.assertTrue(result["availableQualities"], result)
        path = self.done(url, fileName="fmp4")
        self.assert_programme(path, [(1.5, AD), (4.5, PROGRAMME), (7.5, PROGRAMME)], 9.0)
        self.assertEqual([len(self.srv.requests_for(f"/f/{n}-init.mp4", "GET")) >= 1 for n in ("fa", "fp")],
                         [True, True])

    def test_a_gap_is_not_fetched_and_the_file_keeps_the_rest(self):
        self.serve("/g", ad_break_files())
        self.srv.routes["/g/p2.ts"].status = 404
        self.srv.add("/g/gap.m3u8", playlist(run("p", 6), gaps=("p2.ts",)), HLS)
        self.srv.add("/g/ad-gap.m3u8", playlist(run("a", 3), run("p", 6), gaps=("p2.ts",)), HLS)
        for name, seconds in (("gap", 6.0), ("ad-gap", 9.0)):
            with self.subTest(name):
                path = self.done(self.srv.url(f"/g/{name}.m3u8"), fileName=name)
                info, video, audio, _ = streams(path)
                self.assertEqual((len(video), len(audio)), (1, 1))
                self.assertGreaterEqual(info.duration, seconds - 1.4)
                self.assertLessEqual(info.duration, seconds + 0.4)
                self.assertAlmostEqual(video_frames(path), (seconds - 1) * 10, delta=3)
                self.assertEqual(decode_errors(path), "")
        self.assertEqual(self.srv.requests_for("/g/p2.ts", "GET"), [])

    def test_a_file_shorter_or_longer_than_the_playlist_is_an_error_saying_so(self):
        # Segments that hold one second each but say they last two (the file is half the playlist), or 0.4.
        self.serve("/s", ad_break_files())
        cases = [("2.000000", [run("a", 3), run("p", 6)],
                  ["where the stream lasts 18.0 s", "s of it are missing; the stream comes in 2 parts",
                   "parts: 0–6 s, 6–18 s."]),
                 ("2.000000", [run("p", 6)], ["where the stream lasts 12.0 s", "s of it are missing."]),
                 ("0.400000", [run("a", 3), run("p", 6)], ["more than the 3.6 s the stream lasts"])]
        for n, (seconds, runs, words) in enumerate(cases):
            with self.subTest(seconds=seconds, runs=len(runs)):
                self.srv.add(f"/s/{n}.m3u8", playlist(*runs).replace("#EXTINF:1.000000,", f"#EXTINF:{seconds},"), HLS)
                err = self.download(self.srv.url(f"/s/{n}.m3u8"), fileName=f"wrong {n}")["error"]
                self.assertEqual((err["code"], err["detail"]), (1003, "incomplete"), err)
                for word in words:
                    self.assertIn(word, err["message"])
        self.assertFalse([p for p in self.out.iterdir() if not p.name.endswith(".parts")])


if __name__ == "__main__":
    unittest.main()
