"""A programme whose ads are rewritten to match it, joined run after run: each run starts where the one
before ends on the programme's timeline, on its frame grid, so the file decodes without a complaint
however many runs there are."""
import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, streams  # noqa: E402
from fixtures.media import _made_folder  # noqa: E402
from test_adaptive_hls import AD, PROGRAMME, _ffmpeg, decode_errors, tone_at  # noqa: E402

SECONDS = 2  # each segment's, as near as whole pictures allow


def rewritten_ad_files(programme_rate: str, ad_rate: str) -> dict[str, bytes]:
    """MPEG-TS segments of two seconds or so (a key frame every two seconds, B-frames), cut from six
    seconds (so the sound goes on past the second): "p0.ts", "p1.ts", "p2.ts" a programme (test pattern at 160x120, 440 Hz in stereo at 44.1 kHz) and "a0.ts",
    "a1.ts", "a2.ts" an ad (red at 240x180, 880 Hz in mono at 48 kHz, PIDs 0x300...), whose sound the join re-encodes
    to match the programme; each at its frame rate; and their playlists "p.m3u8", "a.m3u8"."""
    def make(folder: Path):
        for name, picture, tone, sound, pid, rate in (
                ("p", "testsrc=size=160x120", PROGRAMME, ["-ac", "2", "-ar", "44100"], 0x100, programme_rate),
                ("a", "color=c=red:size=240x180", AD, ["-ac", "1", "-ar", "48000"], 0x300, ad_rate)):
            _ffmpeg("-f", "lavfi", "-i", f"{picture}:rate={rate}:duration=6", "-f", "lavfi",
                    "-i", f"sine=frequency={tone}:duration=6", "-c:v", "libx264", "-preset", "veryfast",
                    "-force_key_frames", f"expr:gte(t,n_forced*{SECONDS})", "-sc_threshold", "0",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", *sound, "-f", "hls",
                    "-hls_time", str(SECONDS), "-hls_playlist_type", "vod",
                    "-hls_segment_options", f"mpegts_start_pid={pid:#x}",
                    "-hls_segment_filename", str(folder / f"{name}%d.ts"), str(folder / f"{name}.m3u8"))
    folder = _made_folder(f"rewritten-ads-{programme_rate}-{ad_rate}".replace("/", "_"), make)
    return {p.name: p.read_bytes() for p in folder.iterdir()}


def programme(files: dict[str, bytes], pairs: int, listed: str = "") -> str:
    """A playlist of `pairs` times the first four seconds of the programme then those of the ad, every
    one a run of its own; each segment said to last `listed` seconds (when given) rather than its own."""
    entries = {name: "".join(files[f"{name}.m3u8"].decode().split("#EXT-X-PLAYLIST-TYPE:VOD\n")[1]
                             .splitlines(keepends=True)[:4]) for name in "pa"}
    if listed:
        entries = {name: re.sub(r"#EXTINF:[0-9.]+,", f"#EXTINF:{listed},", text) for name, text in entries.items()}
    head = f"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:{SECONDS + 1}\n#EXT-X-PLAYLIST-TYPE:VOD\n"
    return head + "#EXT-X-DISCONTINUITY\n".join(entries["pa"[n % 2]] for n in range(2 * pairs)) + "#EXT-X-ENDLIST\n"


class FrameGridTest(AdaptiveCase):
    def test_rewritten_runs_join_on_the_frame_grid(self):
        pairs = 6
        cases = [
            # programme's frame rate, ad's, how long the playlist says each segment lasts (nothing: its own);
            # the programme's length (4 s of each run in whole pictures: 120 at 29.97 a second, 100 at 25)
            ("30000/1001", "30000/1001", "", 2 * pairs * 120 * 1001 / 30000),
            ("30000/1001", "30000/1001", "2.000", 2 * pairs * 120 * 1001 / 30000),  # rounded, as many write it
            ("25", "30", "", 2 * pairs * 4.0),
        ]
        for n, (rate, ad_rate, listed, length) in enumerate(cases):
            with self.subTest(programme=rate, ad=ad_rate, listed=listed):
                files = rewritten_ad_files(rate, ad_rate)
                self.serve(f"/g{n}", files)
                self.srv.add(f"/g{n}/ads.m3u8", programme(files, pairs, listed), HLS)
                path = self.done(self.srv.url(f"/g{n}/ads.m3u8"), fileName=f"ads {n}")
                info, video, audio, _ = streams(path)
                self.assertEqual([(v["codec_name"], v["width"], v["height"], v["r_frame_rate"]) for v in video],
                                 [("h264", 160, 120, rate if "/" in rate else f"{rate}/1")])
                self.assertEqual([(a["codec_name"], a["sample_rate"], a["channels"]) for a in audio],
                                 [("aac", "44100", 2)])
                self.assertAlmostEqual(info.duration, length, delta=0.1)
                self.assertAlmostEqual(float(video[0]["duration"]), length, delta=0.05)
                self.assertEqual(decode_errors(path), "")
                half = length / (2 * pairs)
                for k in range(pairs):
                    for at, tone in ((2 * k * half + half / 2, PROGRAMME), ((2 * k + 1) * half + half / 2, AD)):
                        self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")


if __name__ == "__main__":
    unittest.main()
