"""Programmes in many runs: each run placed where the playlist puts it however many there are, a run
or Period without sound or without picture filled for its length, a run that cannot be read named, a
failed join that leaves no parts behind, and a pause or a kill during the join that keeps them. Judged by what the file holds: its length, where
the ads' red picture and tone fall, silence and black where a run had none."""
import array
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, streams  # noqa: E402
from fixtures.media import _made_folder  # noqa: E402
from test_adaptive_hls import (AD, H264, PROGRAMME, _ffmpeg, ad_break_files, decode_errors, frame_times,  # noqa: E402
                               playlist, run, tone_at)
from test_adaptive_shapes import media_files  # noqa: E402
from vamber_engine import media, partjoin, streammodel, streamplan  # noqa: E402
from vamber_engine.fetcher import Fetcher  # noqa: E402
from vamber_engine.streammodel import Segment, SegmentList  # noqa: E402

COUNTING_TOOL = """#!PYTHON
import os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "calls"), "a") as log:
    log.write(os.path.basename(sys.argv[0]) + "\\n")
os.execv("REAL", ["REAL"] + sys.argv[1:])
"""


HOLDING_TOOL = """#!PYTHON
import os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "calls"), "a") as log:
    log.write(" ".join(sys.argv[1:]) + "\\n")
if any(a.endswith(".ffconcat") for a in sys.argv):  # the join of the runs waits until told to go on
    parent = os.getppid()
    open(os.path.join(here, "held"), "w").close()
    while not os.path.exists(os.path.join(here, "go")):
        if os.getppid() != parent:  # the engine was killed: this join is nobody's any more
            sys.exit(1)
        time.sleep(0.02)
os.execv("REAL", ["REAL"] + sys.argv[1:])
"""


def colours(path: Path) -> list[tuple[float, tuple[int, int, int]]]:
    """Each picture's time and its mean colour."""
    raw = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", media.file_arg(path), "-map", "0:v:0",
                          "-vf", "scale=1:1", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout
    pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
    times = frame_times(path)
    assert len(times) == len(pixels), (len(times), len(pixels))
    return list(zip(times, pixels))


def red(rgb) -> bool:
    return rgb[0] > 150 and rgb[1] < 80 and rgb[2] < 80


def blue(rgb) -> bool:
    return rgb[2] > 150 and rgb[0] < 80 and rgb[1] < 80


def black(rgb) -> bool:
    return max(rgb) < 30


def loudness(path: Path, at: float, seconds: float = 0.5) -> int:
    """The loudest sample of the sound from `at` for `seconds`."""
    raw = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-ss", str(at), "-i", media.file_arg(path),
                          "-t", str(seconds), "-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"],
                         capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout
    samples = array.array("h", raw)
    return max((abs(s) for s in samples), default=-1)


def onsets(frames, test) -> list[float]:
    """When each stretch of pictures passing test begins."""
    out, before = [], False
    for at, rgb in frames:
        now = test(rgb)
        if now and not before:
            out.append(at)
        before = now
    return out


def missing_stream_files() -> dict[str, bytes]:
    """One-second MPEG-TS segments of three seconds: "q0.ts".. a blue slate with no sound (PID 0x200),
    "m0.ts".. an ad of 880 Hz with no picture (PID 0x301), "x0.ts".. packets that hold no stream."""
    def make(folder: Path):
        for name, inputs, codecs in (
                ("q", ["-f", "lavfi", "-i", "color=c=blue:size=160x120:rate=10:duration=3"],
                 H264 + ["-g", "10", "-pix_fmt", "yuv420p", "-an"]),
                ("m", ["-f", "lavfi", "-i", f"sine=frequency={AD}:duration=3"], ["-c:a", "aac", "-b:a", "64k", "-vn"])):
            _ffmpeg(*inputs, *codecs, "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                    "-hls_segment_options", "mpegts_start_pid=0x200", "-hls_segment_filename",
                    str(folder / f"{name}%d.ts"), str(folder / f"{name}.m3u8"))
        for n in range(3):  # sync bytes and nothing else: no table names a stream
            (folder / f"x{n}.ts").write_bytes((b"\x47\x1f\xff\x10" + b"\xff" * 184) * 400)
    folder = _made_folder("missing-streams", make)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.suffix == ".ts"}


class ManyRunsTest(AdaptiveCase):
    def many_ads(self, pairs: int) -> tuple[str, list[float]]:
        """A playlist of `pairs` one-second ads (red, 880 Hz, other stream IDs) each followed by two seconds
        of programme, every one its own run; and where each ad starts in it."""
        self.serve("/r", ad_break_files())
        runs = []
        for n in range(pairs):
            runs += [run("a", 1, n % 3), run("p", 2, 2 * (n % 3))]
        self.srv.add("/r/many.m3u8", playlist(*runs), HLS)
        return self.srv.url("/r/many.m3u8"), [3.0 * n for n in range(pairs)]

    def test_every_run_starts_where_the_playlist_puts_it(self):
        # Eighty runs. Counting ffmpeg and ffprobe too: the join must not cost processes run by run.
        tools = self.tmp / "tools"
        tools.mkdir()
        for name in ("ffmpeg", "ffprobe"):
            (tools / name).write_text(COUNTING_TOOL.replace("PYTHON", sys.executable)
                                      .replace("REAL", shutil.which(name)))
            (tools / name).chmod(0o755)
        self.restart_engine({"VAMBER_FFMPEG_DIR": str(tools)})
        url, ads = self.many_ads(40)
        # A folder whose name the join's lists must quote.
        folder = self.out / "Bob's ads | #1 $x"
        path = self.done(url, fileName="many", outputDir=str(folder))
        calls = (tools / "calls").read_text().split()
        info, video, audio, _ = streams(path)
        self.assertEqual((len(video), len(audio)), (1, 1))
        self.assertAlmostEqual(info.duration, 120.0, delta=1.0)
        self.assertEqual(decode_errors(path), "")
        frames = colours(path)
        self.assertAlmostEqual(len(frames), 1200, delta=3)
        starts = onsets(frames, red)
        self.assertEqual(len(starts), len(ads))
        for got, want in zip(starts, ads):
            self.assertAlmostEqual(got, want, delta=0.1, msg=f"the ad due at {want} s")
        for at, tone in ((ads[-1] + 0.25, AD), (ads[-1] + 1.25, PROGRAMME), (ads[-1] + 2.25, PROGRAMME)):
            self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")
        self.assertLess(len(calls), 12, calls)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["many.mp4"])

    def test_a_join_that_fails_leaves_no_parts_behind(self):
        # Segments that hold a second each but say they last 0.4: the file holds more than the playlist
        # names. All of it is fetched, so the segments kept would only fail again.
        self.serve("/w", ad_break_files())
        self.srv.add("/w/long.m3u8", playlist(run("a", 3), run("p", 6)).replace("#EXTINF:1.000000,", "#EXTINF:0.4,"),
                     HLS)
        err = self.download(self.srv.url("/w/long.m3u8"), fileName="long")["error"]
        self.assertEqual((err["code"], err["detail"]), (1003, "incomplete"), err)
        self.assertEqual(list(self.out.iterdir()), [])


class MissingStreamTest(AdaptiveCase):
    def test_a_run_without_sound_or_picture_is_filled_for_its_length(self):
        self.serve("/m", {**ad_break_files(), **missing_stream_files()})
        programme, later = run("p", 3), run("p", 3, 3)
        cases = [
            # what, runs, (from, to, the picture's test) stretches, (at, tone or 0 for silence)
            ("a slate without sound", [programme, run("q", 3), later], [(3.0, 6.0, blue)],
             [(1.5, PROGRAMME), (4.5, 0), (7.5, PROGRAMME)]),
            ("an ad without picture", [programme, run("m", 3), later], [(3.0, 6.0, black)],
             [(1.5, PROGRAMME), (4.5, AD), (7.5, PROGRAMME)]),
            ("a slate first", [run("q", 3), run("p", 6)], [(0.0, 3.0, blue)], [(1.5, 0), (4.5, PROGRAMME)]),
            ("an ad without picture last, into Matroska", [run("p", 6), run("m", 3)], [(6.0, 9.0, black)],
             [(4.5, PROGRAMME), (7.5, AD)]),
        ]
        for n, (what, runs, pictures, tones) in enumerate(cases):
            with self.subTest(what):
                self.srv.add(f"/m/{n}.m3u8", playlist(*runs), HLS)
                path = self.done(self.srv.url(f"/m/{n}.m3u8"), fileName=what,
                                 container="MKV" if "Matroska" in what else "MP4")
                info, video, audio, _ = streams(path)
                self.assertEqual([(v["codec_name"], v["width"], v["height"]) for v in video], [("h264", 160, 120)])
                self.assertEqual([(a["codec_name"], a["sample_rate"]) for a in audio], [("aac", "44100")])
                self.assertAlmostEqual(info.duration, 9.0, delta=0.3)
                self.assertEqual(decode_errors(path), "")
                frames = colours(path)
                self.assertAlmostEqual(len(frames), 90, delta=3)
                for start, end, test in pictures:
                    inside = [test(rgb) for at, rgb in frames if start + 0.15 < at < end - 0.15]
                    outside = [test(rgb) for at, rgb in frames if not start - 0.15 < at < end + 0.15]
                    self.assertTrue(inside and all(inside), (start, end, frames))
                    self.assertFalse(any(outside), (start, end))
                for at, tone in tones:
                    if tone:
                        self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")
                    else:
                        self.assertEqual(loudness(path, at), 0, msg=f"silence at {at} s")

    def test_a_pause_or_a_kill_during_the_join_keeps_what_the_resume_needs(self):
        # The join of the runs is held until the test lets it go: the download is paused there, or the
        # engine killed, and the same job then resumes into a whole file, the slate filled once.
        tools = self.tmp / "tools"
        tools.mkdir()
        (tools / "ffmpeg").write_text(HOLDING_TOOL.replace("PYTHON", sys.executable).replace("REAL", shutil.which("ffmpeg")))
        (tools / "ffmpeg").chmod(0o755)
        (tools / "ffprobe").symlink_to(shutil.which("ffprobe"))
        env = {"VAMBER_FFMPEG_DIR": str(tools)}
        self.restart_engine(env)
        self.serve("/h", {**ad_break_files(), **missing_stream_files()})
        self.srv.add("/h/slate.m3u8", playlist(run("p", 3), run("q", 3), run("p", 3, 3)), HLS)
        url = self.srv.url("/h/slate.m3u8")
        for how in ("pause", "kill"):
            with self.subTest(how):
                for name in ("held", "go", "calls"):
                    (tools / name).unlink(missing_ok=True)
                rid, job = self.start_download(url, fileName=how)
                self.eng.wait_event(lambda e: e.get("event") == "job.state" and e["params"].get("jobId") == job
                                    and e["params"].get("state") == "processing", timeout=60)
                deadline = time.monotonic() + 60
                while not (tools / "held").exists():  # the join has begun
                    self.assertLess(time.monotonic(), deadline, "the join never began")
                    time.sleep(0.02)
                if how == "pause":
                    self.eng.result("download.pause", {"jobId": job})
                    self.assertEqual(self.eng.reply(rid, 60)["error"]["detail"], "paused")
                else:
                    self.restart_engine(env)
                folder = [p for p in self.out.iterdir() if p.name.startswith(how)]
                self.assertEqual([p.suffix for p in folder], [".parts"])
                self.assertTrue(list(folder[0].glob("video-*.ts")))
                (tools / "go").touch()
                reply = self.eng.call("download.start", self.download_params(url, job, fileName=how), timeout=120)
                self.assertIn("result", reply, reply)
                path = Path(reply["result"]["path"])
                self.assertAlmostEqual(streams(path)[0].duration, 9.0, delta=0.3)
                self.assertEqual(loudness(path, 4.5), 0)
                self.assertAlmostEqual(tone_at(path, 7.5), PROGRAMME, delta=40)
                rewrites = [c for c in (tools / "calls").read_text().splitlines() if "-slot001-" in c]
                self.assertEqual(len(rewrites), 1, rewrites)  # the resume used the slate made before

    def test_a_run_that_cannot_be_read_fails_named(self):
        self.serve("/u", {**ad_break_files(), **missing_stream_files()})
        self.srv.add("/u/bad.m3u8", playlist(run("p", 3), run("x", 3), run("p", 3, 3)), HLS)
        err = self.download(self.srv.url("/u/bad.m3u8"), fileName="bad")["error"]
        self.assertEqual(err["code"], 1003, err)
        self.assertIn("Part 2 of 3 of the stream (from 3 s to 6 s) cannot be read", err["message"])


class PeriodFillTest(unittest.TestCase):
    """Periods joined from fetched files: the video has no run in a Period whose stream offers only sound."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vamber-fill-"))
        self.addCleanup(shutil.rmtree, self.folder, True)

    def track(self, name: str, periods: list[tuple[int, str]]) -> streamplan.Track:
        """A track of the fetched "template" (test pattern, 440 Hz) or "ad" (red, 880 Hz) DASH files, one
        run per (Period, files)."""
        stream = 0 if name == "video" else 1
        segments = []
        for part, kind in periods:
            init = Segment(f"http://h/{kind}/init-stream{stream}.m4s", 0.0)
            segments += [Segment(f"http://h/{kind}/chunk-stream{stream}-{i:05d}.m4s", 1.0, part=part, init=init)
                         for i in range(1, 5)]
        rendition = streammodel.Rendition(name, f"http://h/{name}")
        return streamplan.Track(name, rendition, SegmentList(segments, None, True))

    def test_a_period_with_sound_only_gets_a_black_picture(self):
        video = self.track("video", [(1, "template")])
        audio = self.track("audio", [(0, "ad"), (1, "template")])
        plan = streamplan.Plan(streammodel.Manifest(kind="dash", url="http://h/m.mpd"), video, audio, [])
        fetcher = Fetcher(None, plan, self.folder, None, lambda: False, lambda r: None, lambda r: None)
        for track in (video, audio):
            for index, segment in track.items:
                name = segment.uri.rsplit("/", 2)
                fetcher.path(track, index).write_bytes(media_files(name[1])[name[2]])
        out = self.folder / "joined.mp4"
        starts = partjoin.join(fetcher, [video, audio], out, [], lambda run: None)
        self.assertEqual(starts, [4.0])  # the picture's one run, after the Period it lacks
        info, pictures, sounds, _ = streams(out)
        self.assertEqual([(v["codec_name"], v["width"], v["height"]) for v in pictures], [("h264", 160, 120)])
        self.assertEqual(len(sounds), 1)
        self.assertAlmostEqual(info.duration, 8.0, delta=0.3)
        self.assertEqual(decode_errors(out), "")
        frames = colours(out)
        self.assertAlmostEqual(len(frames), 80, delta=2)
        self.assertTrue(all(black(rgb) for at, rgb in frames if at < 3.9), frames)
        self.assertFalse(any(black(rgb) for at, rgb in frames if at > 4.1))
        for at, tone in ((1.5, AD), (5.5, PROGRAMME)):
            self.assertAlmostEqual(tone_at(out, at), tone, delta=40, msg=f"the sound at {at} s")


if __name__ == "__main__":
    unittest.main()
