"""Streams in runs joined right whatever happens: an engine killed during the join leaves no ffmpeg
writing and a resume makes a whole file; a full disk during the join keeps the parts, says so first,
and Retry goes on without fetching them again; an ad in many breaks is rewritten once, its sound at
about the programme's bit rate; separate audio whose breaks fall elsewhere than the video's stays with
its picture; runs in MPEG-TS and in fragmented MP4 in one programme are joined whole.
Judged by what the file holds: its length, decode errors, where the ad's red picture and tone fall."""
import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, streams  # noqa: E402
from fixtures.liveness import alive  # noqa: E402
from fixtures.media import _made_folder  # noqa: E402
from test_adaptive_hls import (AD, H264, PROGRAMME, _ffmpeg, ad_break_files, decode_errors,  # noqa: E402
                               fmp4_ad_break_files, playlist, run, tone_at)
from test_adaptive_runs import colours, loudness, missing_stream_files, onsets, red  # noqa: E402
from vamber_engine import media  # noqa: E402

LATER = 550  # the programme's sound after its first ten seconds, in the shifted-break stream

# ffmpeg as the engine finds it: every call written down; the join of the runs (its list ends in
# .ffconcat) slowed to half speed while a file "slow" is there, and its process id and output written
# to "final" before it starts, so a test can kill the engine while it writes.
SLOW_TOOL = """#!PYTHON
import os, sys
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
with open(os.path.join(here, "calls"), "a") as log:
    log.write(" ".join(args) + "\\n")
if any(a.endswith(".ffconcat") for a in args):
    try:
        os.unlink(os.path.join(here, "slow"))
        args = [x for a in args for x in (["-readrate", "0.5", a] if a == "-i" else [a])]
        with open(os.path.join(here, "final.tmp"), "w") as f:
            f.write(f"{os.getpid()}\\n{args[-1]}\\n")
        os.replace(os.path.join(here, "final.tmp"), os.path.join(here, "final"))
    except FileNotFoundError:
        pass
os.execv("REAL", ["REAL"] + args)
"""


# ffmpeg as the engine finds it: every call written down; the first call naming what the file "hold"
# says waits, once "held" is written, until a file "go" is there.
HOLD_TOOL = """#!PYTHON
import os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
with open(os.path.join(here, "calls"), "a") as log:
    log.write(" ".join(args) + "\\n")
try:
    with open(os.path.join(here, "hold")) as f:
        marker = f.read().strip()
except FileNotFoundError:
    marker = ""
if marker and any(marker in a for a in args):
    os.unlink(os.path.join(here, "hold"))
    parent = os.getppid()
    open(os.path.join(here, "held"), "w").close()
    while not os.path.exists(os.path.join(here, "go")):
        if os.getppid() != parent:
            sys.exit(1)
        time.sleep(0.02)
os.execv("REAL", ["REAL"] + args)
"""


def tool(folder: Path, text: str) -> None:
    """ffmpeg and ffprobe in folder: ffmpeg a script of text around the real one."""
    (folder / "ffmpeg").write_text(text.replace("PYTHON", sys.executable).replace("REAL", shutil.which("ffmpeg")))
    (folder / "ffmpeg").chmod(0o755)
    (folder / "ffprobe").symlink_to(shutil.which("ffprobe"))


def fill(folder: Path) -> Path:
    """A file taking every byte left on folder's file system."""
    filler = folder / "filler"
    with open(filler, "wb", buffering=0) as f:
        chunk = bytes(1 << 16)
        while chunk:
            try:
                f.write(chunk)
            except OSError:
                chunk = chunk[:len(chunk) // 2]
    return filler


def tone_switch(path: Path, start: float, end: float, hz: float) -> float:
    """When, between start and end seconds, the file's sound becomes a tone of hz (20 ms windows)."""
    rate, step = 8000, 40
    raw = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-ss", str(start), "-i", media.file_arg(path),
                          "-t", str(end - start), "-map", "0:a:0", "-ac", "1", "-ar", str(rate), "-f", "s16le", "-"],
                         capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout
    samples = array.array("h", raw)
    window = rate // 50
    for at in range(0, len(samples) - window, step):
        part = samples[at:at + window]
        crossings = sum(1 for a, b in zip(part, part[1:]) if (a < 0) != (b < 0))
        if abs(crossings / 2 / (window / rate) - hz) < hz * 0.12:
            return start + at / rate
    return float("inf")


def shifted_break_files() -> dict[str, bytes]:
    """Video and sound in renditions of their own, in two-second MPEG-TS segments: a twenty-second
    programme (a test pattern; 440 Hz for its first ten seconds, 550 Hz after: vp*.ts, ap*.ts) and a
    six-second ad (red, 880 Hz, PIDs from 0x300: va*.ts, aa*.ts). "video.m3u8": ten seconds of the
    programme, the ad, the rest; "audio.m3u8" as many breaks, each one segment later: twelve seconds of
    the programme, the ad, the rest; "master.m3u8" names them."""
    def make(folder: Path):
        hls = ["-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod"]
        sound = "aevalsrc=0.5*sin(2*PI*if(lt(t\\,10)\\,440\\,550)*t):s=44100:d=20"
        for name, inputs, codecs, pid in (
                ("vp", ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20"],
                 H264 + ["-g", "20", "-pix_fmt", "yuv420p", "-an"], 0x100),
                ("ap", ["-f", "lavfi", "-i", sound], ["-c:a", "aac", "-b:a", "64k", "-vn"], 0x100),
                ("va", ["-f", "lavfi", "-i", "color=c=red:size=160x120:rate=10:duration=6"],
                 H264 + ["-g", "20", "-pix_fmt", "yuv420p", "-an"], 0x300),
                ("aa", ["-f", "lavfi", "-i", f"sine=frequency={AD}:duration=6"],
                 ["-c:a", "aac", "-b:a", "64k", "-vn"], 0x300)):
            _ffmpeg(*inputs, *codecs, *hls, "-hls_segment_options", f"mpegts_start_pid={pid:#x}",
                    "-hls_segment_filename", str(folder / f"{name}%d.ts"), str(folder / f"{name}.m3u8"))

        def entries(name: str) -> list[str]:
            lines = (folder / name).read_text().splitlines()
            return [f"{line}\n{lines[n + 1]}" for n, line in enumerate(lines) if line.startswith("#EXTINF")]
        head = ["#EXTM3U", "#EXT-X-TARGETDURATION:3", "#EXT-X-PLAYLIST-TYPE:VOD"]
        for kind, cut in (("video", 5), ("audio", 6)):
            programme, ad = entries(f"{kind[0]}p.m3u8"), entries(f"{kind[0]}a.m3u8")
            (folder / f"{kind}.m3u8").write_text("\n".join(
                head + programme[:cut] + ["#EXT-X-DISCONTINUITY"] + ad + ["#EXT-X-DISCONTINUITY"] + programme[cut:]
                + ["#EXT-X-ENDLIST", ""]))
        (folder / "master.m3u8").write_text(
            '#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="en",LANGUAGE="en",DEFAULT=YES,URI="audio.m3u8"\n'
            '#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,CODECS="avc1.42c00a,mp4a.40.2",AUDIO="aud"\n'
            'video.m3u8\n')
    folder = _made_folder("shifted-breaks", make)
    return {p.name: p.read_bytes() for p in folder.iterdir()
            if p.suffix == ".ts" or p.name in ("master.m3u8", "video.m3u8", "audio.m3u8")}


def loud_ad_files() -> dict[str, bytes]:
    """The programme of ad_break_files (44.1 kHz mono at 64 kbit/s) and a three-second ad whose sound is
    48 kHz stereo at 192 kbit/s (red, 880 Hz, PIDs from 0x300: w0.ts ...), so it must be rewritten."""
    def make(folder: Path):
        _ffmpeg("-f", "lavfi", "-i", "color=c=red:size=160x120:rate=10:duration=3",
                "-f", "lavfi", "-i", f"sine=frequency={AD}:duration=3:sample_rate=48000", *H264, "-g", "10",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-f", "hls", "-hls_time", "1",
                "-hls_playlist_type", "vod", "-hls_segment_options", "mpegts_start_pid=0x300",
                "-hls_segment_filename", str(folder / "w%d.ts"), str(folder / "w.m3u8"))
    folder = _made_folder("loud-ad", make)
    return {**ad_break_files(), **{p.name: p.read_bytes() for p in folder.iterdir() if p.suffix == ".ts"}}


def audio_rate(path: Path, start: float, end: float) -> float:
    """The bit rate of the file's sound from start to end seconds, from its packets."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time,size",
                          "-of", "csv=p=0", media.file_arg(path)], capture_output=True, check=True,
                         stdin=subprocess.DEVNULL).stdout.decode().split()
    sizes = [int(size) for at, size in (line.split(",")[:2] for line in out) if start <= float(at) < end]
    return sum(sizes) * 8 / (end - start)


def ts_tables(segment: bytes) -> bytes:
    """The first program association and program map packets of an MPEG-TS segment: a map as HLS
    allows one for MPEG-TS (ffmpeg's segmenter puts the program map at PID 0x1000)."""
    found: dict[int, bytes] = {}
    for at in range(0, len(segment), 188):
        packet = segment[at:at + 188]
        pid = (packet[1] & 0x1F) << 8 | packet[2]
        if pid in (0, 0x1000) and packet[1] & 0x40:
            found.setdefault(pid, packet)
    return found[0] + found[0x1000]


def mixed_container_files() -> dict[str, bytes]:
    """The MPEG-TS programme and ad of ad_break_files, the fragmented MP4 programme and HEVC ad of
    fmp4_ad_break_files, "a-map.ts" (the MPEG-TS ad's tables as a map), and three playlists of a
    three-second ad between two halves of a six-second programme: "fmp4-ts-map.m3u8" (fMP4, its ad
    MPEG-TS with its own map), "fmp4-ts.m3u8" (fMP4, its ad MPEG-TS under the programme's map, which
    holds until another one), "ts-fmp4.m3u8" (MPEG-TS, its ad fMP4 with its own map, which the second
    half stays under)."""
    files = {**ad_break_files(), **fmp4_ad_break_files()}
    files["a-map.ts"] = ts_tables(files["a0.ts"])
    head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n"

    def segments(names: list[str]) -> str:
        return "".join(f"#EXTINF:1.000000,\n{name}\n" for name in names)
    fp = [f"fp{n}.m4s" for n in range(6)]
    files["fmp4-ts-map.m3u8"] = (head + '#EXT-X-MAP:URI="fp-init.mp4"\n' + segments(fp[:3])
                                 + '#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI="a-map.ts"\n' + segments(run("a", 3))
                                 + '#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI="fp-init.mp4"\n' + segments(fp[3:])
                                 + "#EXT-X-ENDLIST\n").encode()
    files["fmp4-ts.m3u8"] = (head + '#EXT-X-MAP:URI="fp-init.mp4"\n' + segments(fp[:3]) + "#EXT-X-DISCONTINUITY\n"
                             + segments(run("a", 3)) + "#EXT-X-DISCONTINUITY\n" + segments(fp[3:])
                             + "#EXT-X-ENDLIST\n").encode()
    files["ts-fmp4.m3u8"] = (head + segments(run("p", 3)) + '#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI="fa-init.mp4"\n'
                             + segments([f"fa{n}.m4s" for n in range(3)]) + "#EXT-X-DISCONTINUITY\n"
                             + segments(run("p", 3, 3)) + "#EXT-X-ENDLIST\n").encode()
    return files


class KilledJoinTest(AdaptiveCase):
    def test_an_engine_killed_while_joining_leaves_no_ffmpeg_and_the_resume_makes_a_whole_file(self):
        tools = self.tmp / "tools"
        tools.mkdir()
        tool(tools, SLOW_TOOL)
        env = {"VAMBER_FFMPEG_DIR": str(tools)}
        self.restart_engine(env)
        self.serve("/k", {**ad_break_files(), **missing_stream_files()})
        self.srv.add("/k/slate.m3u8", playlist(run("p", 3), run("q", 3), run("p", 3, 3)), HLS)
        url = self.srv.url("/k/slate.m3u8")
        (tools / "slow").touch()
        rid, job = self.start_download(url, fileName="killed")
        deadline = time.monotonic() + 60
        while not (tools / "final").exists():  # the join of the runs has begun
            self.assertLess(time.monotonic(), deadline, "the join never began")
            time.sleep(0.02)
        pid_text, killed_out = (tools / "final").read_text().splitlines()
        pid = int(pid_text)
        self.addCleanup(lambda: alive(pid) and os.kill(pid, signal.SIGKILL))
        time.sleep(0.3)  # ffmpeg is writing
        self.eng.kill()
        deadline = time.monotonic() + 5
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertFalse(alive(pid), "the engine's ffmpeg outlived it")

        self.restart_engine(env)
        reply = self.eng.call("download.start", self.download_params(url, job, fileName="killed"), timeout=120)
        self.assertIn("result", reply, reply)
        path = Path(reply["result"]["path"])
        self.assertEqual(decode_errors(path), "")
        info, video, audio, _ = streams(path)
        self.assertEqual((len(video), len(audio)), (1, 1))
        self.assertAlmostEqual(info.duration, 9.0, delta=0.3)
        self.assertEqual(loudness(path, 4.5), 0)
        self.assertAlmostEqual(tone_at(path, 7.5), PROGRAMME, delta=40)
        # Each attempt wrote a file of its own, and none is left behind.
        joins = [c.split()[-1] for c in (tools / "calls").read_text().splitlines() if ".ffconcat" in c]
        self.assertEqual(len(joins), 2, joins)
        self.assertEqual(joins[0], killed_out)
        self.assertNotEqual(joins[0], joins[1])
        self.assertEqual(self.files_in(self.out), ["killed.mp4"])


class FullDiskTest(AdaptiveCase):
    def setUp(self):
        super().setUp()
        self.disk = Path(tempfile.mkdtemp(prefix="vamber-small-disk-"))
        self.addCleanup(os.rmdir, self.disk)
        try:
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(self.disk)],
                                     capture_output=True, stdin=subprocess.DEVNULL)
        except OSError as err:
            self.skipTest(f"no small file system can be mounted here: {err}")
        if mounted.returncode != 0:
            self.skipTest("no small file system can be mounted here (it needs root): "
                          + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(self.disk)], stdin=subprocess.DEVNULL)

    def test_a_join_that_meets_a_full_disk_keeps_its_parts_and_retry_goes_on(self):
        # The join is held at a run's rewrite, or at its final pass, while the test takes every byte
        # left on the destination's file system.
        tools = self.tmp / "tools"
        tools.mkdir()
        tool(tools, HOLD_TOOL)
        self.restart_engine({"VAMBER_FFMPEG_DIR": str(tools)})
        self.serve("/d", {**ad_break_files(), **missing_stream_files()})
        self.srv.add("/d/slate.m3u8", playlist(run("p", 3), run("q", 3), run("p", 3, 3)), HLS)
        url = self.srv.url("/d/slate.m3u8")
        for phase, marker in (("rewrite", "-slot001-"), ("final", ".ffconcat")):
            with self.subTest(phase):
                for name in ("held", "go"):
                    (tools / name).unlink(missing_ok=True)
                (tools / "hold").write_text(marker)
                params = {"fileName": phase, "outputDir": str(self.disk)}
                rid, job = self.start_download(url, **params)
                deadline = time.monotonic() + 60
                while not (tools / "held").exists():
                    self.assertLess(time.monotonic(), deadline, "the join never began")
                    time.sleep(0.02)
                filler = fill(self.disk)
                (tools / "go").touch()
                err = self.eng.reply(rid, 60)["error"]
                self.assertEqual((err["code"], err["detail"]), (1003, "io"), err)
                self.assertTrue(err["message"].startswith("The disk is full: joining the stream needs about "), err)
                self.assertRegex(err["message"], r"needs about [0-9.,]+\u00a0(KB|MB) more free space")
                folder = [p for p in self.disk.iterdir() if p.name.startswith(phase)]
                self.assertEqual([p.suffix for p in folder], [".parts"])
                self.assertEqual(len(list(folder[0].glob("video-0*.ts"))), 9)

                filler.unlink()
                self.srv.clear_log()
                reply = self.eng.call("download.start", self.download_params(url, job, **params), timeout=120)
                self.assertIn("result", reply, reply)
                path = Path(reply["result"]["path"])
                self.assertEqual([r.path for r in self.srv.requests if r.path.endswith(".ts")], [])
                self.assertEqual(decode_errors(path), "")
                self.assertAlmostEqual(streams(path)[0].duration, 9.0, delta=0.3)
                self.assertEqual(loudness(path, 4.5), 0)
                self.assertAlmostEqual(tone_at(path, 7.5), PROGRAMME, delta=40)
                self.assertEqual(self.files_in(self.disk), [f"{phase}.mp4"])
                path.unlink()  # room for the next case


class RewrittenRunsTest(AdaptiveCase):
    def test_an_ad_in_many_breaks_is_rewritten_once_at_the_programmes_bit_rate(self):
        tools = self.tmp / "tools"
        tools.mkdir()
        tool(tools, HOLD_TOOL)  # nothing held: every call written down
        self.restart_engine({"VAMBER_FFMPEG_DIR": str(tools)})
        self.serve("/w", loud_ad_files())
        self.srv.add("/w/ads.m3u8", playlist(run("p", 3), run("w", 3), run("p", 3, 3), run("w", 3), run("p", 3),
                                             run("w", 3), run("p", 3, 3)), HLS)
        path = self.done(self.srv.url("/w/ads.m3u8"), fileName="ads")
        rewrites = [c for c in (tools / "calls").read_text().splitlines() if "-slot" in c]
        self.assertEqual(len(rewrites), 1, rewrites)
        self.assertEqual(decode_errors(path), "")
        info, video, audio, _ = streams(path)
        self.assertEqual([(a["codec_name"], a["sample_rate"], a["channels"]) for a in audio], [("aac", "44100", 1)])
        self.assertAlmostEqual(info.duration, 21.0, delta=0.3)
        frames = colours(path)
        self.assertEqual([round(at, 1) for at in onsets(frames, red)], [3.0, 9.0, 15.0])
        for at in (4.5, 10.5, 16.5):
            self.assertAlmostEqual(tone_at(path, at), AD, delta=40, msg=f"the sound at {at} s")
        programme = audio_rate(path, 0.0, 3.0)
        for start in (3.0, 9.0, 15.0):
            self.assertLess(audio_rate(path, start + 0.2, start + 2.8), programme * 1.5, f"the ad at {start} s")


class ShiftedBreaksTest(AdaptiveCase):
    def test_sound_whose_breaks_fall_elsewhere_stays_with_its_playlist(self):
        files = shifted_break_files()
        self.serve("/s", files)
        path = self.done(self.srv.url("/s/master.m3u8"), fileName="shifted")

        def starts(name: str) -> list[float]:  # where each run begins in its own playlist
            at, out = 0.0, [0.0]
            for line in files[name].decode().splitlines():
                if line.startswith("#EXTINF:"):
                    at += float(line[8:].split(",")[0])
                elif line == "#EXT-X-DISCONTINUITY":
                    out.append(at)
            return out + [at]
        picture, sound = starts("video.m3u8"), starts("audio.m3u8")
        self.assertEqual(decode_errors(path), "")
        info, video, audio, _ = streams(path)
        self.assertEqual((len(video), len(audio)), (1, 1))
        self.assertAlmostEqual(info.duration, 26.0, delta=0.3)
        self.assertAlmostEqual(float(audio[0]["duration"]), sound[-1], delta=0.1)  # no sound dropped
        frames = colours(path)
        self.assertEqual([round(at, 1) for at in onsets(frames, red)], [picture[1]])
        self.assertTrue(all(red(rgb) for at, rgb in frames if picture[1] + 0.05 < at < picture[2] - 0.05))
        self.assertFalse(any(red(rgb) for at, rgb in frames if not picture[1] - 0.05 < at < picture[2] + 0.05))
        # The sound by its own playlist's times, within a picture (a tenth of a second).
        self.assertAlmostEqual(tone_switch(path, sound[1] - 1.0, sound[1] + 1.0, AD), sound[1], delta=0.1)
        self.assertAlmostEqual(tone_switch(path, sound[2] - 1.0, sound[2] + 1.0, LATER), sound[2], delta=0.1)
        for at, tone in ((1.0, PROGRAMME), (sound[1] - 1.0, LATER), (sound[1] + 1.0, AD), (sound[2] - 1.0, AD),
                         (sound[2] + 1.0, LATER), (25.0, LATER)):
            self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")


class MixedContainersTest(AdaptiveCase):
    def test_mpeg_ts_and_fragmented_mp4_runs_are_joined_whole(self):
        self.serve("/x", mixed_container_files())
        for name in ("fmp4-ts-map", "fmp4-ts", "ts-fmp4"):
            with self.subTest(name):
                url = self.srv.url(f"/x/{name}.m3u8")
                self.assertAlmostEqual(self.analyze(url)["duration"], 9.0, delta=0.2)
                path = self.done(url, fileName=name)
                self.assertEqual(decode_errors(path), "")
                info, video, audio, _ = streams(path)
                self.assertEqual([(v["codec_name"], v["width"], v["height"]) for v in video], [("h264", 160, 120)])
                self.assertEqual(len(audio), 1)
                self.assertAlmostEqual(info.duration, 9.0, delta=0.3)
                frames = colours(path)
                self.assertAlmostEqual(len(frames), 90, delta=3)
                self.assertEqual([round(at, 1) for at in onsets(frames, red)], [3.0])
                for at, tone in ((1.5, PROGRAMME), (4.5, AD), (7.5, PROGRAMME)):
                    self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")
        self.assertFalse([p for p in self.out.iterdir() if p.name.endswith(".parts")])


if __name__ == "__main__":
    unittest.main()
