"""fMP4 HLS whose initialization sections are encrypted too (an AES-128 key with an IV before the map),
each decrypted with its own key and IV in the analysis and the download; a clear one under a key is
taken as it is. Judged by the file: its length, its streams, no decode errors, the right tone in each
part."""
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, streams  # noqa: E402
from fixtures.media import _made_folder  # noqa: E402
from test_adaptive_hls import AD, PROGRAMME, decode_errors, frame_times, tone_at  # noqa: E402

KEYS = {"p": bytes(range(16)), "a": bytes(range(100, 116))}
IVS = {"p": bytes.fromhex("0f0e0d0c0b0a09080706050403020100"), "a": bytes.fromhex("00112233445566778899aabbccddeeff")}


def fmp4_parts() -> dict[str, bytes]:
    """fMP4 segments of one second, picture and sound together: a programme of four seconds (test
    pattern, 440 Hz: "p-init.mp4", "p0.m4s" ...) and an ad of two (red, 880 Hz: "a-init.mp4", "a0.m4s"
    ...), each also encrypted whole with its key and IV ("e-p-init.mp4", "e-p0.m4s" ...)."""
    def make(folder: Path):
        for name, picture, tone, seconds in (("p", "testsrc=size=160x120", PROGRAMME, 4),
                                             ("a", "color=c=red:size=160x120", AD, 2)):
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                            "-f", "lavfi", "-i", f"{picture}:rate=10:duration={seconds}",
                            "-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}",
                            "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                            "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", f"{name}-init.mp4",
                            "-hls_segment_filename", str(folder / f"{name}%d.m4s"), str(folder / f"{name}.m3u8")],
                           check=True, stdin=subprocess.DEVNULL, timeout=120)
            (folder / f"{name}.m3u8").unlink()
            for path in sorted(folder.glob(f"{name}*")):
                encrypted = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", KEYS[name].hex(),
                                            "-iv", IVS[name].hex()], input=path.read_bytes(), capture_output=True,
                                           check=True).stdout
                (folder / f"e-{path.name}").write_bytes(encrypted)
    folder = _made_folder("hls-encrypted-init", make)
    return {p.name: p.read_bytes() for p in folder.iterdir()}


def key_line(name: str, iv: bool = True) -> str:
    return f'#EXT-X-KEY:METHOD=AES-128,URI="key-{name}.bin"' + (f",IV=0x{IVS[name].hex()}" if iv else "") + "\n"


def part(name: str, count: int, init: str, key: str = "") -> str:
    return key + f'#EXT-X-MAP:URI="{init}"\n' + "".join(f"#EXTINF:1.000000,\ne-{name}{n}.m4s\n" for n in range(count))


def playlist(*parts: str) -> str:
    return ("#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n"
            + "#EXT-X-DISCONTINUITY\n".join(parts) + "#EXT-X-ENDLIST\n")


@unittest.skipUnless(shutil.which("openssl"), "openssl encrypts the fixture")
class EncryptedInitTest(AdaptiveCase):
    def test_an_encrypted_initialization_section_is_decrypted_with_its_key_and_iv(self):
        self.serve("/e", fmp4_parts())
        for name, key in KEYS.items():
            self.srv.add(f"/e/key-{name}.bin", key, "application/octet-stream")
        cases = [
            # what, the playlist, (at, tone) in the file
            ("one key for the map and the segments", playlist(part("p", 4, "e-p-init.mp4", key_line("p"))),
             [(0.5, PROGRAMME), (3.5, PROGRAMME)]),
            ("an ad under its own key, then the programme under another",
             playlist(part("a", 2, "e-a-init.mp4", key_line("a")), part("p", 4, "e-p-init.mp4", key_line("p"))),
             [(0.5, AD), (1.5, AD), (2.5, PROGRAMME), (5.5, PROGRAMME)]),
            ("a clear map under the key, as some packagers write it",
             playlist(part("p", 4, "p-init.mp4", key_line("p"))), [(0.5, PROGRAMME), (3.5, PROGRAMME)]),
        ]
        for n, (what, text, tones) in enumerate(cases):
            with self.subTest(what):
                self.srv.add(f"/e/{n}.m3u8", text, HLS)
                self.srv.add(f"/e/master{n}.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,"
                             f'CODECS="avc1.42c00c,mp4a.40.2"\n{n}.m3u8\n', HLS)
                seconds = tones[-1][0] + 0.5
                for address in (f"/e/{n}.m3u8", f"/e/master{n}.m3u8"):
                    result = self.analyze(self.srv.url(address))
                    self.assertAlmostEqual(result["duration"], seconds, delta=0.01)
                path = self.done(self.srv.url(f"/e/master{n}.m3u8"), fileName=f"encrypted {n}")
                info, video, audio, _ = streams(path)
                self.assertEqual([(v["codec_name"], v["width"], v["height"]) for v in video], [("h264", 160, 120)])
                self.assertEqual([a["codec_name"] for a in audio], ["aac"])
                self.assertAlmostEqual(info.duration, seconds, delta=0.2)
                self.assertAlmostEqual(len(frame_times(path)), seconds * 10, delta=2)
                self.assertEqual(decode_errors(path), "")
                for at, tone in tones:
                    self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")


if __name__ == "__main__":
    unittest.main()
