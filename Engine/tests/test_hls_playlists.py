"""HLS playlists read as the current HLS text has them: variables (EXT-X-DEFINE) in addresses and
attribute values, key-frame playlists refused, lengths as the playlist states them, and WebVTT subtitle
segments joined whole whatever their line ends."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import HLS, AdaptiveCase, streams, tone  # noqa: E402
from test_adaptive_hls import audio_choice_files, decode_errors, embedded_vtt, offset_video_files  # noqa: E402
from vamber_engine import hls, streammodel, webvtt  # noqa: E402

TOKEN = "auth=s3cret"


def media_playlist(durations: list[str], names: list[str], head: str = "") -> str:
    return ("#EXTM3U\n" + head + "#EXT-X-TARGETDURATION:4\n#EXT-X-PLAYLIST-TYPE:VOD\n"
            + "".join(f"#EXTINF:{d},\n{n}\n" for d, n in zip(durations, names)) + "#EXT-X-ENDLIST\n")


def master(media_uri: str, variant: str, head: str = "") -> str:
    return ("#EXTM3U\n" + head + '#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID="subs",NAME="English",LANGUAGE="en",'
            f'URI="{media_uri}"\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,'
            f'CODECS="avc1.42c00c,mp4a.40.2",SUBTITLES="subs"\n{variant}\n')


class VariablesTest(AdaptiveCase):
    def serve_with_token(self, files: dict[str, str | bytes]):
        """Each file answered only at its address with the token; without it (or with another) 403."""
        for name, body in files.items():
            ctype = HLS if name.endswith(".m3u8") else "text/vtt" if name.endswith(".vtt") else "video/mp2t"
            self.srv.add(f"/k/{name}?{TOKEN}", body, ctype)
            self.srv.add(f"/k/{name}", b"a token is needed\n", "text/plain", status=403)

    def test_a_stream_whose_addresses_are_made_of_variables(self):
        files = audio_choice_files()
        segments = {n: data for n, data in files.items() if n.startswith("mux_")}
        # The picture with its sound, in two segments: their names made of a variable and the imported token.
        lines = files["mux.m3u8"].decode().splitlines()
        programme = "".join(f"{line.replace('mux_', '{$seg}')}?auth={{$auth}}\n" if line.endswith(".ts")
                            else f"{line}\n" for line in lines)
        programme = programme.replace("#EXTM3U\n", '#EXTM3U\n#EXT-X-DEFINE:IMPORT="auth"\n'
                                      '#EXT-X-DEFINE:NAME="seg",VALUE="mux_"\n')
        self.assertEqual((len(segments), programme.count("{$seg}")), (2, 2))
        self.serve_with_token({
            # The token comes from the master's own address; "dir" is the master's own variable.
            "master.m3u8": master("{$dir}/subs.m3u8?auth={$auth}", "{$dir}/video.m3u8?auth={$auth}",
                                  '#EXT-X-DEFINE:QUERYPARAM="auth"\n#EXT-X-DEFINE:NAME="dir",VALUE="media"\n'),
            # The video imports the token from the master; the subtitles take it from their own address.
            "media/video.m3u8": programme,
            "media/subs.m3u8": media_playlist(["2.0"] * 2, [f"sub{i}.vtt?auth={{$auth}}" for i in range(2)],
                                              '#EXT-X-DEFINE:QUERYPARAM="auth"\n'),
            "media/sub0.vtt": "WEBVTT\n\n00:00.500 --> 00:01.500\nHello there\n",
            "media/sub1.vtt": "WEBVTT\n\n00:02.500 --> 00:03.500\nGoodbye\n",
            **{f"media/{n}": data for n, data in segments.items()}})
        url = self.srv.url(f"/k/master.m3u8?{TOKEN}")
        result = self.analyze(url)
        self.assertEqual((result["availableQualities"], result["subtitleLanguages"]), (["360p", "audio"], ["en"]))
        self.assertAlmostEqual(result["duration"], 4.0, delta=0.01)
        path = self.done(url, subtitleMode="both", fileName="with token")
        info, video, audio, subs = streams(path)
        self.assertEqual((len(video), len(audio), len(subs)), (1, 1, 1))
        self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        self.assertEqual(decode_errors(path), "")
        self.assertAlmostEqual(tone(path), 440, delta=15)
        saved = webvtt.parse((self.out / "with token.en.vtt").read_text())
        self.assertEqual([c.text for c in saved], ["Hello there", "Goodbye"])
        # The reply is in: every request the download made is in the log, and each carried the token.
        asked = [r.path for r in self.srv.requests if r.command_is("GET")]
        self.assertEqual(len([p for p in asked if p.startswith("/k/media/mux_")]), 2)
        self.assertEqual([p for p in asked if not p.endswith(f"?{TOKEN}")], [])

    def test_a_variable_that_cannot_be_had_is_an_error_naming_it(self):
        plain = media_playlist(["1.0"], ["seg0.ts"])
        cases = [
            # what, master (None: the media playlist is given directly), media playlist, whether the analysis
            # fails too (it reads the master, and only the length from a media playlist), the words said
            ("a reference to no variable in the master", master("subs.m3u8", "video.m3u8?auth={$auth}"), plain, True,
             'it uses the variable "auth", which it does not define'),
            ("a reference before its definition",
             master("subs.m3u8", "{$dir}/video.m3u8") + '#EXT-X-DEFINE:NAME="dir",VALUE="a"\n', plain, True,
             'it uses the variable "dir", which it does not define'),
            ("a reference in a quoted attribute", master("subs.m3u8?{$lang}", "video.m3u8"), plain, True,
             'it uses the variable "lang", which it does not define'),
            ("a query parameter the address lacks",
             master("subs.m3u8", "video.m3u8", '#EXT-X-DEFINE:QUERYPARAM="key"\n'), plain, True,
             'its variable "key" comes from its address, which has no "key" parameter'),
            ("an import the master does not define", master("subs.m3u8", "video.m3u8"),
             media_playlist(["1.0"], ["{$auth}.ts"], '#EXT-X-DEFINE:IMPORT="auth"\n'), False,
             'it imports the variable "auth", which its master playlist does not define'),
            ("an import in a playlist given on its own", None,
             media_playlist(["1.0"], ["{$auth}.ts"], '#EXT-X-DEFINE:IMPORT="auth"\n'), True,
             'it imports the variable "auth" from a master playlist, but it was opened on its own'),
        ]
        for n, (what, top, media, analysis_fails, words) in enumerate(cases):
            with self.subTest(what):
                self.srv.add(f"/e{n}/video.m3u8", media, HLS)
                self.srv.add(f"/e{n}/subs.m3u8", plain, HLS)
                url = self.srv.url(f"/e{n}/video.m3u8")
                if top is not None:
                    self.srv.add(f"/e{n}/master.m3u8", top, HLS)
                    url = self.srv.url(f"/e{n}/master.m3u8")
                if analysis_fails:
                    err = self.eng.call("analyze", {"url": url, "cookieSource": "None", "cookiesFile": "",
                                                    "forceGeneric": False}, timeout=60)["error"]
                    self.assertEqual(err["code"], 1003, err)
                    self.assertIn(words, err["message"])
                err = self.download(url, fileName=f"variables {n}", subtitleMode="both")["error"]
                self.assertEqual((err["code"], err["detail"]), (1003, "variable"), err)
                self.assertIn(words, err["message"])
        self.assertEqual(self.files_in(self.out), [])


class SubstitutionTest(unittest.TestCase):
    def test_references_are_replaced_once_where_they_may_stand(self):
        text = ('#EXTM3U\n#EXT-X-DEFINE:NAME="p",VALUE="{$q}"\n#EXT-X-DEFINE:NAME="q",VALUE="x"\n'
                '#EXT-X-DEFINE:NAME="k",VALUE="key"\n#EXT-X-DEFINE:NAME="iv",VALUE="0102"\n'
                '#EXT-X-DEFINE:IMPORT="host"\n#EXT-X-TARGETDURATION:2\n'
                '#EXT-X-KEY:METHOD=AES-128,URI="{$k}.bin",IV=0x{$iv}\n'
                '#EXT-X-MAP:URI="init-{$q}.mp4"\n#EXTINF:2.0,{$title}\n//{$host}/a-{$p}.m4s\n#EXT-X-ENDLIST\n')
        out = hls.parse_hls_media(text, "http://127.0.0.1/s/list.m3u8", {"host": "127.0.0.2", "other": "y"})
        self.assertEqual(out.segments[0].uri, "http://127.0.0.2/a-{$q}.m4s")  # a value is not substituted again
        self.assertEqual((out.init.uri, out.segments[0].key.uri, out.segments[0].iv),
                         ("http://127.0.0.1/s/init-x.mp4", "http://127.0.0.1/s/key.bin", (0x0102).to_bytes(16, "big")))
        with self.assertRaises(streammodel.ManifestError) as caught:
            hls.parse_hls_master('#EXTM3U\n#EXT-X-DEFINE:NAME="a",VALUE="1"\n#EXT-X-DEFINE:NAME="a",VALUE="2"\n'
                                       '#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n', "http://127.0.0.1/m.m3u8")
        self.assertIn('it defines the variable "a" twice', str(caught.exception))


class KeyFramesTest(AdaptiveCase):
    def test_a_key_frame_playlist_is_refused_and_left_out_of_a_master(self):
        iframes = ("#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                   "#EXT-X-I-FRAMES-ONLY\n" + "".join(f"#EXTINF:2.0,\n#EXT-X-BYTERANGE:1000@{i * 20000}\nmain.ts\n"
                                                      for i in range(11)) + "#EXT-X-ENDLIST\n")
        self.srv.add("/i/iframes.m3u8", iframes, HLS)
        self.srv.add("/i/video.m3u8", media_playlist(["2.0"] * 11, ["main.ts"] * 11), HLS)
        self.srv.add("/i/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=640x360\nvideo.m3u8\n"
                     '#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,RESOLUTION=1920x1080,URI="iframes.m3u8"\n', HLS)
        url = self.srv.url("/i/iframes.m3u8")
        err = self.eng.call("analyze", {"url": url, "cookieSource": "None", "cookiesFile": "",
                                        "forceGeneric": False}, timeout=60)["error"]
        self.assertEqual(err["code"], 1003, err)
        self.assertIn("holds only key frames", err["message"])
        err = self.download(url, fileName="key frames")["error"]
        self.assertEqual((err["code"], err["detail"]), (1003, "iframes"), err)
        self.assertIn(streammodel.IFRAMES_MESSAGE, err["message"])
        self.assertEqual(self.files_in(self.out), [])
        self.assertEqual(self.srv.requests_for("/i/main.ts"), [])
        result = self.analyze(self.srv.url("/i/master.m3u8"))
        self.assertEqual((result["availableQualities"], result["duration"]), (["360p", "audio"], 22.0))


class LengthsTest(AdaptiveCase):
    needs_ffmpeg = False

    def test_a_length_comes_out_as_the_playlist_states_it(self):
        cases = [("3.2", 1275, 4080.0), ("2.002", 2038, 4080.076), ("0.1", 40800, 4080.0), ("0.1", 3, 0.3)]
        for n, (each, count, length) in enumerate(cases):
            with self.subTest(each=each, count=count):
                self.srv.add(f"/l{n}/video.m3u8", media_playlist([each] * count, ["s.ts"] * count), HLS)
                self.srv.add(f"/l{n}/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,"
                             "RESOLUTION=640x360\nvideo.m3u8\n", HLS)
                self.assertEqual(repr(self.analyze(self.srv.url(f"/l{n}/master.m3u8"))["duration"]), repr(length))


class SubtitleLineEndsTest(AdaptiveCase):
    def test_segments_with_any_line_ends_are_joined_whole(self):
        self.serve("/t", offset_video_files())
        texts = ["One", "Two", "Three"]
        for ends in ("\n", "\r\n", "\r"):
            name = {"\n": "lf", "\r\n": "crlf", "\r": "cr"}[ends]
            with self.subTest(name):
                for i, text in enumerate(texts):
                    cue = f"WEBVTT\n\n00:00:0{2 * i + 1}.000 --> 00:00:0{2 * i + 2}.000\n{text}\n"
                    self.srv.add(f"/t/{name}_{i}.vtt", cue.replace("\n", ends), "text/vtt")
                self.srv.add(f"/t/{name}-subs.m3u8", media_playlist(["2.0", "2.0", "6.0"],
                                                                    [f"{name}_{i}.vtt" for i in range(3)]), HLS)
                self.srv.add(f"/t/{name}.m3u8", master(f"{name}-subs.m3u8", "v10.m3u8").replace(
                    ',mp4a.40.2', ''), HLS)
                path = self.done(self.srv.url(f"/t/{name}.m3u8"), subtitleMode="both", fileName=name)
                saved = (self.out / f"{name}.en.vtt").read_text()
                self.assertEqual([(c.start_ms, c.text) for c in webvtt.parse(saved)], [(1000, "One"), (3000, "Two"),
                                                                                       (5000, "Three")])
                self.assertNotIn("\r", saved)
                self.assertEqual([c.text for c in webvtt.parse(embedded_vtt(path))], texts)


if __name__ == "__main__":
    unittest.main()
