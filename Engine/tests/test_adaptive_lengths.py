"""A download is held to the length its manifest states (a DASH programme's length, its Periods'; an HLS
playlist's segment durations), stream by stream: a file whose picture or sound is more than a segment
short of it is not done, and the failure names the stream and how much of it is missing."""
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase  # noqa: E402
from fixtures.media import _made_folder  # noqa: E402
from test_adaptive_timelines import dash_part, mpd, period  # noqa: E402


def explicit(segments: list[tuple[int, int]], count: int) -> str:
    """A timeline of the first `count` segments, each written out."""
    return "".join(f'<S t="{t}" d="{d}"/>' for t, d in segments[:count])


def separate_hls() -> dict[str, bytes]:
    """One-second MPEG-TS segments: "v0.ts" ... "v5.ts" a picture of six seconds, "a0.ts" ... "a2.ts"
    a sound of three."""
    def make(folder: Path):
        for name, inputs, codecs in (
                ("v", ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=6"],
                 ["-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"]),
                ("a", ["-f", "lavfi", "-i", "sine=frequency=440:duration=3"], ["-c:a", "aac", "-b:a", "64k"])):
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *inputs, *codecs, "-f", "hls",
                            "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_segment_filename",
                            str(folder / f"{name}%d.ts"), str(folder / f"{name}.m3u8")],
                           check=True, stdin=subprocess.DEVNULL, timeout=120)
    folder = _made_folder("lengths-separate-hls", make)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.suffix == ".ts"}


def media_playlist(names: list[str], each: float) -> str:
    return ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n"
            + "".join(f"#EXTINF:{each:.3f},\n{n}\n" for n in names) + "#EXT-X-ENDLIST\n")


class StatedLengthTest(AdaptiveCase):
    def test_a_file_short_of_the_stated_length_is_not_done(self):
        files, timelines = dash_part(440, 10)
        self.serve("/d", files)
        self.serve("/h", separate_hls())
        self.srv.add("/h/video.m3u8", media_playlist([f"v{n}.ts" for n in range(6)], 1.0), HLS)
        # The sound's three segments each said to last two seconds: the playlist's six.
        self.srv.add("/h/audio.m3u8", media_playlist([f"a{n}.ts" for n in range(3)], 2.0), HLS)
        self.srv.add("/h/master.m3u8", '#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="a",NAME="en",LANGUAGE="en",'
                     'DEFAULT=YES,URI="audio.m3u8"\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,'
                     'CODECS="avc1.42c00c,mp4a.40.2",AUDIO="a"\nvideo.m3u8\n', HLS)
        whole = {rep: explicit(t, len(t)) for rep, t in timelines.items()}
        cases = [
            # what, address, the words of the failure
            ("a programme of 10 s whose timelines list 6 s of it", "/d/short.mpd",
             mpd("PT10.0S", period("/d", {rep: explicit(t, 3) for rep, t in timelines.items()})),
             "The joined file's video lasts 6.0 s where the stream lasts 10.0 s: 4.0 s of it are missing"),
            ("a Period of 10 s whose sound's timeline lists 6 s of it", "/d/sound.mpd",
             mpd("PT10.0S", period("/d", {"0": whole["0"], "1": explicit(timelines["1"], 3)})),
             "The joined file's audio lasts 6.0 s where the stream lasts 10.0 s: 4.0 s of it are missing"),
            ("a playlist whose sound's segments hold half what they say", "/h/master.m3u8", None,
             "The joined file's audio lasts 3.0 s where the stream lasts 6.0 s: 3.0 s of it are missing"),
        ]
        for n, (what, address, text, words) in enumerate(cases):
            with self.subTest(what):
                if text is not None:
                    self.srv.add(address, text, "application/dash+xml")
                err = self.download(self.srv.url(address), fileName=f"short {n}")["error"]
                self.assertEqual((err["code"], err["detail"]), (1003, "incomplete"), err)
                self.assertIn(words, err["message"])
        self.assertEqual(self.files_in(self.out), [])
        # The whole programme, for comparison, is done.
        self.srv.add("/d/whole.mpd", mpd("PT10.0S", period("/d", whole)), "application/dash+xml")
        self.assertTrue(self.done(self.srv.url("/d/whole.mpd"), fileName="whole").exists())


if __name__ == "__main__":
    unittest.main()
