"""DASH SegmentTimelines as packagers write them: times on the media's own clock, placed in the Period
by its presentation time offset (in every Period), and a repeat "until the end" that ends at the next
segment's time, or at the Period's end when it is the last. Judged by the file: its length, its
streams, no decode errors, the right tone in each Period."""
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import AdaptiveCase, streams  # noqa: E402
from fixtures.media import _made_folder  # noqa: E402
from test_adaptive_hls import decode_errors, frame_times, tone_at  # noqa: E402
from vamber_engine import dash  # noqa: E402

CLOCKS = {"0": 12800, "1": 48000}  # the timescale of the video (25 pictures a second) and of the sound
OFFSET = 100000  # seconds: where the media's own clock starts, as a packager cutting a long recording has it


def dash_part(tone: int, seconds: int, offset: int = 0) -> tuple[dict[str, bytes], dict[str, list[tuple[int, int]]]]:
    """Two-second fMP4 segments of a part (test pattern at 25 a second, `tone` Hz in mono at 48 kHz)
    whose media times start at `offset` seconds: (its files, "init-stream0.m4s", "chunk-stream0-00001.m4s"
    ..., and for each representation, "0" the video and "1" the sound, each segment's (t, d) as ffmpeg's
    own timeline gives them)."""
    def make(folder: Path):
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", f"testsrc=size=160x120:rate=25:duration={seconds}",
                        "-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}:sample_rate=48000",
                        "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-output_ts_offset", str(offset),
                        "-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "1",
                        "-adaptation_sets", "id=0,streams=v id=1,streams=a", str(folder / "m.mpd")],
                       check=True, stdin=subprocess.DEVNULL, timeout=120)
    folder = _made_folder(f"dash-timeline-{tone}-{seconds}-{offset}", make)
    files = {p.name: p.read_bytes() for p in folder.iterdir() if p.suffix == ".m4s"}
    return files, _timelines((folder / "m.mpd").read_text())


def _timelines(text: str) -> dict[str, list[tuple[int, int]]]:
    out = {}
    for rep, body in re.findall(r'<Representation id="(\d+)".*?<SegmentTimeline>(.*?)</SegmentTimeline>', text, re.S):
        at, segments = 0, []
        for attrs in re.findall(r"<S ([^/]*)/>", body):
            a = dict(re.findall(r'(\w+)="(\d+)"', attrs))
            at = int(a.get("t", at))
            for _ in range(int(a.get("r", 0)) + 1):
                segments.append((at, int(a["d"])))
                at += int(a["d"])
        out[rep] = segments
    return out


def open_repeat(segments: list[tuple[int, int]], then: int = 0) -> str:
    """A timeline of the segments written with an open repeat: the first ones as one S with r="-1" (of
    the length most of them have: sound's first segment is short of its priming), and when `then` is
    given the segments from that one on written out after it, the first with its time."""
    lengths = [d for _, d in segments]
    out = f'<S t="{segments[0][0]}" d="{max(set(lengths), key=lengths.count)}" r="-1"/>'
    for n, (t, d) in enumerate(segments[then:] if then else []):
        out += f'<S t="{t}" d="{d}"/>' if n == 0 else f'<S d="{d}"/>'
    return out


def period(prefix: str, timelines: dict[str, str], start: str = "", offsets: dict[str, int] = None,
           number: int = 1, ident: str = "p") -> str:
    """A Period of the part served at prefix/, each representation with its timeline."""
    def template(rep: str) -> str:
        offset = f' presentationTimeOffset="{offsets[rep]}"' if offsets else ""
        return (f'<SegmentTemplate timescale="{CLOCKS[rep]}"{offset} startNumber="{number}" '
                f'initialization="init-stream$RepresentationID$.m4s" '
                f'media="chunk-stream$RepresentationID$-$Number%05d$.m4s"><SegmentTimeline>{timelines[rep]}'
                "</SegmentTimeline></SegmentTemplate>")
    begin = f' start="{start}"' if start else ""
    return (f'<Period id="{ident}"{begin}><BaseURL>{prefix}/</BaseURL>'
            '<AdaptationSet contentType="video" mimeType="video/mp4" frameRate="25/1">'
            f'<Representation id="0" bandwidth="100000" width="160" height="120" codecs="avc1.42c00b">{template("0")}'
            '</Representation></AdaptationSet>'
            '<AdaptationSet contentType="audio" mimeType="audio/mp4" lang="en">'
            f'<Representation id="1" bandwidth="64000" audioSamplingRate="48000" codecs="mp4a.40.2">{template("1")}'
            "</Representation></AdaptationSet></Period>")


def mpd(duration: str, periods: str) -> str:
    return ('<?xml version="1.0" encoding="utf-8"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
            f'profiles="urn:mpeg:dash:profile:isoff-live:2011" mediaPresentationDuration="{duration}" '
            f'minBufferTime="PT2S">{periods}</MPD>')


def renumbered(files: dict[str, bytes], first: int) -> dict[str, bytes]:
    """The part's files with its segments numbered from `first`."""
    return {re.sub(r"-(\d{5})\.m4s$", lambda m: f"-{int(m.group(1)) + first - 1:05d}.m4s", name): data
            for name, data in files.items()}


class TimelineTest(AdaptiveCase):
    def check_file(self, url: str, name: str, seconds: float, tones: list[tuple[float, int]]):
        self.assertAlmostEqual(self.analyze(url)["duration"], seconds, delta=0.05)
        path = self.done(url, fileName=name)
        info, video, audio, _ = streams(path)
        self.assertEqual([(v["codec_name"], v["width"], v["height"]) for v in video], [("h264", 160, 120)])
        self.assertEqual([(a["codec_name"], a["sample_rate"]) for a in audio], [("aac", "48000")])
        self.assertAlmostEqual(info.duration, seconds, delta=0.1)
        self.assertAlmostEqual(len(frame_times(path)), seconds * 25, delta=2)
        self.assertEqual(decode_errors(path), "")
        for at, tone in tones:
            self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")

    def test_times_are_read_against_the_period_by_its_offset(self):
        files, timelines = dash_part(440, 10, OFFSET)
        self.serve("/o", files)
        offsets = {rep: OFFSET * clock for rep, clock in CLOCKS.items()}
        self.assertEqual(timelines["0"][0], (offsets["0"], 25600))  # the media's clock, as the fixture has it
        text = mpd("PT10.0S", period("/o", {rep: open_repeat(t) for rep, t in timelines.items()}, offsets=offsets))
        self.srv.add("/o/one.mpd", text, "application/dash+xml")
        self.check_file(self.srv.url("/o/one.mpd"), "one period", 10.0, [(1.0, 440), (9.0, 440)])
        # The same segments asked for by time, on the media's clock: the names hold each one's t.
        for rep, segments in timelines.items():
            for n, (t, _) in enumerate(segments, 1):
                self.srv.add(f"/o/t{rep}-{t}.m4s", files[f"chunk-stream{rep}-{n:05d}.m4s"], "video/mp4")
        by_time = text.replace("chunk-stream$RepresentationID$-$Number%05d$.m4s", "t$RepresentationID$-$Time$.m4s")
        self.srv.add("/o/time.mpd", by_time, "application/dash+xml")
        self.check_file(self.srv.url("/o/time.mpd"), "by time", 10.0, [(1.0, 440), (9.0, 440)])

    def test_periods_placed_by_their_starts_each_read_by_its_own_offset(self):
        # Three Periods whose lengths come only from the next one's start (the last from the programme's
        # length); the third numbers its segments from 11 and has its media on a clock of its own.
        parts = [(440, 0, "PT0S"), (660, 0, "PT4S"), (880, OFFSET, "PT8S")]
        text = ""
        for n, (tone, offset, start) in enumerate(parts):
            files, timelines = dash_part(tone, 4, offset)
            number = 11 if offset else 1
            self.serve(f"/m/{n}", renumbered(files, number))
            offsets = {rep: offset * clock for rep, clock in CLOCKS.items()} if offset else None
            text += period(f"/m/{n}", {rep: open_repeat(t) for rep, t in timelines.items()}, start, offsets, number,
                           f"p{n}")
        self.srv.add("/m/three.mpd", mpd("PT12.0S", text), "application/dash+xml")
        self.check_file(self.srv.url("/m/three.mpd"), "three periods", 12.0, [(2.0, 440), (6.0, 660), (10.0, 880)])

    def test_an_open_repeat_ends_at_the_next_segment_s_time(self):
        files, timelines = dash_part(550, 10)
        self.serve("/r", files)
        # The first two segments written as an open repeat, the others after it with the time of the first.
        text = mpd("PT10.0S", period("/r", {rep: open_repeat(t, then=2) for rep, t in timelines.items()}))
        self.assertEqual(text.count('r="-1"'), 2)
        self.srv.add("/r/two.mpd", text, "application/dash+xml")
        self.check_file(self.srv.url("/r/two.mpd"), "open repeat", 10.0, [(1.0, 550), (9.0, 550)])
        asked = [r.path for r in self.srv.requests if r.command_is("GET") and "chunk" in r.path]
        self.assertEqual(sorted(asked), sorted(f"/r/chunk-stream{rep}-{n:05d}.m4s" for rep in "01"
                                               for n in range(1, len(timelines[rep]) + 1)))


class TimelineReadingTest(unittest.TestCase):
    def test_segment_times_as_the_standard_places_them(self):
        def segments(timeline: str, length: str = "PT10S", offset: int = 0) -> list[tuple[str, float]]:
            text = mpd(length, '<Period id="p"><AdaptationSet contentType="video" mimeType="video/mp4">'
                       f'<SegmentTemplate timescale="10" presentationTimeOffset="{offset}" media="$Time$.m4s">'
                       f'<SegmentTimeline>{timeline}</SegmentTimeline></SegmentTemplate>'
                       '<Representation id="v" bandwidth="1" width="16" height="16"/></AdaptationSet></Period>')
            listed = dash.parse_mpd(text, "http://h/m.mpd").videos[0].dash.segments
            return [(s.uri.rsplit("/", 1)[1], s.duration) for s in listed]
        cases = [
            # what, timeline, the Period's length, its offset; the segments (name, length)
            ("an open repeat to the Period's end, read from its offset", '<S t="1000" d="20" r="-1"/>', "PT10S", 1000,
             [(f"{1000 + 20 * n}.m4s", 2.0) for n in range(5)]),
            ("the last one cut short by the Period's end", '<S t="0" d="20" r="-1"/>', "PT9S", 0,
             [(f"{20 * n}.m4s", 2.0) for n in range(4)] + [("80.m4s", 1.0)]),
            ("an open repeat until the next S's time", '<S t="0" d="20" r="-1"/><S t="40" d="20" r="2"/>', "PT10S",
             0, [(f"{20 * n}.m4s", 2.0) for n in range(5)]),
            ("an open repeat before S elements without a time: until they fill the Period",
             '<S t="0" d="20" r="-1"/><S d="10" r="1"/>', "PT10S", 0,
             [(f"{20 * n}.m4s", 2.0) for n in range(4)] + [("80.m4s", 1.0), ("90.m4s", 1.0)]),
            ("a media clock that starts before the offset (sound's priming)", '<S t="995" d="20" r="-1"/>',
             "PT4S", 1000, [("995.m4s", 2.0), ("1015.m4s", 2.0), ("1035.m4s", 0.5)]),
        ]
        for what, timeline, length, offset, want in cases:
            with self.subTest(what):
                self.assertEqual(segments(timeline, length, offset), want)


if __name__ == "__main__":
    unittest.main()
