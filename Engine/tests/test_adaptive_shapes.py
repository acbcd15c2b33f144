"""DASH manifests in the shapes packagers really write: decimal and calendar numbers, byte ranges into
one file, BaseURL on every level, templates with widths, several periods joined (one without sound or
without picture filled for its length), TTML subtitles in MP4
fragments, a representation served as one file paused and resumed, and a join that ffmpeg refuses."""
import atexit
import shutil
import struct
import tempfile
import subprocess
import sys
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from fixtures.adaptivecase import AdaptiveCase, frame_hashes, streams  # noqa: E402
from test_adaptive_hls import cue_starts, decode_errors, embedded_vtt, frame_times, tone_at  # noqa: E402
from vamber_engine import dash, streammodel, streamplan  # noqa: E402

SECONDS = 4
_made: dict[str, dict[str, bytes]] = {}
_lock = threading.RLock()


def _ffmpeg_dash(folder: Path, *options: str, picture: str = "testsrc=size=160x120", tone: int = 440,
                 rate: int = 44100) -> dict[str, bytes]:
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"{picture}:rate=10:duration={SECONDS}",
                    "-f", "lavfi", "-i", f"sine=frequency={tone}:duration={SECONDS}:sample_rate={rate}",
                    "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-f", "dash", "-seg_duration", "1", "-use_timeline", "0", *options,
                    "-adaptation_sets", "id=0,streams=v id=1,streams=a", str(folder / "m.mpd")],
                   check=True, stdin=subprocess.DEVNULL, timeout=120)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.suffix != ".mpd"}


_root: list[Path] = []


def generated() -> Path:
    with _lock:
        if not _root:
            _root.append(Path(tempfile.mkdtemp(prefix="vamber-shapes-")))
            atexit.register(shutil.rmtree, _root[0], True)
        return _root[0]


def media_files(kind: str) -> dict[str, bytes]:
    """"template": init-stream0.m4s, chunk-stream0-00001.m4s...; "single": m-stream0.mp4 (video)
    and m-stream1.mp4 (audio), each one whole fragmented file; "ad": as "template", a red 320x240
    picture and 880 Hz at 48 kHz."""
    with _lock:
        if kind not in _made:
            options = ["-use_template", "1"] if kind in ("template", "ad") else \
                ["-use_template", "0", "-single_file", "1"]
            look = {"picture": "color=c=red:size=320x240", "tone": 880, "rate": 48000} if kind == "ad" else {}
            _made[kind] = _ffmpeg_dash(generated() / kind, *options, **look)
        return _made[kind]


def mpd(periods: str, duration: str = "PT4S", base: str = "") -> str:
    return ('<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
            f'profiles="urn:mpeg:dash:profile:isoff-live:2011" mediaPresentationDuration="{duration}">'
            f"{base}{periods}</MPD>")


def template_sets(video_base: str = "", audio_media: str = "chunk-stream1-$Number%05d$.m4s",
                  duration: str = "1000000", extra: str = "") -> str:
    return ('<AdaptationSet contentType="video" mimeType="video/mp4">' + video_base +
            f'<SegmentTemplate timescale="1000000" duration="{duration}" startNumber="1" '
            'initialization="init-stream$RepresentationID$.m4s" '
            'media="b$Bandwidth$/chunk-stream$RepresentationID$-$Number%05d$.m4s"/>'
            '<Representation id="0" bandwidth="85000" width="160" height="120" codecs="avc1.42c00a"/>'
            '</AdaptationSet>'
            '<AdaptationSet contentType="audio" mimeType="audio/mp4" lang="en">'
            f'<SegmentTemplate timescale="1000000" duration="{duration}" startNumber="1" '
            f'initialization="init-stream1.m4s" media="{audio_media}"/>'
            '<Representation id="1" bandwidth="69000" codecs="mp4a.40.2"/></AdaptationSet>' + extra)


def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def ttml(cues: list[tuple[str, str, str]]) -> bytes:
    body = "".join(f'<p begin="{a}" end="{b}">{t}</p>' for a, b, t in cues)
    return ('<?xml version="1.0" encoding="UTF-8"?><tt xmlns="http://www.w3.org/ns/ttml" xml:lang="en">'
            f"<body><div>{body}</div></body></tt>").encode()


def stpp_files(payloads: list[bytes]) -> dict[str, bytes]:
    files = {"sub-init.mp4": box(b"ftyp", b"iso6\0\0\0\0iso6") + box(b"moov", box(b"mvhd", b"\0" * 100))}
    for i, payload in enumerate(payloads, 1):
        files[f"sub-{i}.m4s"] = box(b"styp", b"msdh\0\0\0\0") + box(b"moof", box(b"mfhd", b"\0" * 8)) + \
            box(b"mdat", payload)
    return files


FAILING_FFMPEG = """#!PYTHON
import os, sys, time
inputs = [a[5:] for a in sys.argv if a.startswith("file:")]
piped = any(i.endswith(".pipe") for i in inputs)
with open(os.path.join(os.path.dirname(__file__), "calls"), "a") as log:
    log.write("pipe\\n" if piped else "files\\n")
if piped:
    with open(inputs[0], "rb") as f:
        f.read(1000)
    time.sleep(1.0)
sys.stderr.write("Error: damaged packet at 1.5 s\\n")
sys.exit(1)
"""

STPP_SET = ('<AdaptationSet contentType="text" mimeType="application/mp4" codecs="stpp" lang="en">'
            '<SegmentTemplate timescale="1" duration="2" startNumber="1" initialization="sub-init.mp4" '
            'media="sub-$Number$.m4s"/><Representation id="s" bandwidth="100"/></AdaptationSet>')


class ShapesTest(AdaptiveCase):
    def template_files(self, prefix: str) -> dict[str, bytes]:
        files = media_files("template")
        out = {}
        for name, data in files.items():  # the video's segments sit under its bandwidth's folder
            out[f"b85000/{name}" if name.startswith("chunk-stream0") else name] = data
        return {f"{prefix}/{k}": v for k, v in out.items()}

    def serve_manifest(self, path: str, text: str):
        self.srv.add(path, text, "application/dash+xml")
        return self.srv.url(path)

    def last_job(self) -> str:
        return [e for e in self.eng.events if e.get("event") == "job.state"][-1]["params"]["jobId"]

    def test_numbers_as_packagers_write_them_and_base_urls_on_every_level(self):
        # BaseURL on the MPD, the Period, the AdaptationSet and (for the audio) the Representation level.
        self.serve("/n", self.template_files("root/p/v"))
        self.serve("/n/root/p/a", {k.split("/", 3)[3]: v for k, v in self.template_files("root/p/v").items()
                                   if "stream1" in k})
        def periods(duration, bandwidth):
            return ('<Period id="0"><BaseURL>p/</BaseURL>'
                    + template_sets('<BaseURL>v/</BaseURL>', duration=duration).replace(
                        '<Representation id="1"', '<BaseURL>a/</BaseURL><Representation id="1"').replace(
                        'bandwidth="85000"', f'bandwidth="{bandwidth}"')
                    + "</Period>")
        cases = [("P0Y0M0DT0H0M4S", "1000000.0", "85000.0", "decimal numbers, calendar length"),
                 ("PT4.000S", "1000000", "85000", "plain")]
        for length, duration, bandwidth, what in cases:
            with self.subTest(what):
                url = self.serve_manifest(f"/n/{what[:5]}.mpd",
                                          mpd(periods(duration, bandwidth), length, '<BaseURL>root/</BaseURL>'))
                result = self.analyze(url)
                self.assertAlmostEqual(result["duration"], 4.0, delta=0.1)
                path = self.done(url, fileName=what)
                info, video, audio, _ = streams(path)
                self.assertEqual(([v["height"] for v in video], len(audio)), ([120], 1))
                self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        self.assertEqual(len(self.srv.requests_for("/n/root/p/v/b85000/chunk-stream0-00004.m4s", "GET")), 2)
        self.assertEqual(len(self.srv.requests_for("/n/root/p/a/chunk-stream1-00004.m4s", "GET")), 2)

    def test_a_manifest_that_cannot_be_read_fails_with_its_words(self):
        cases = [(mpd('<Period>' + template_sets(duration="two seconds") + '</Period>'), "two seconds"),
                 (mpd('<Period>' + template_sets() + '</Period>', duration="P4 seconds"), "P4 seconds"),
                 (mpd('<Period>' + template_sets().replace('bandwidth="69000"', 'bandwidth="lots"')
                      + '</Period>'), "lots")]
        for n, (text, words) in enumerate(cases):
            with self.subTest(words):
                url = self.serve_manifest(f"/bad/{n}.mpd", text)
                # The analysis may still describe it through ffprobe; it never fails as an internal error.
                reply = self.eng.call("analyze", {"url": url, "cookieSource": "None", "cookiesFile": "",
                                                  "forceGeneric": False}, timeout=60)
                self.assertNotEqual(reply.get("error", {}).get("code"), -32603, reply)
                reply = self.download(url, fileName=f"bad {n}")
                self.assertEqual(reply["error"]["code"], 1003, reply)
                self.assertIn(words, reply["error"]["message"])

    def test_byte_ranges_into_one_file_with_an_initialization_range(self):
        files = media_files("single")
        self.serve("/r", files)
        text = (generated() / "single" / "m.mpd").read_text()
        self.assertIn('<Initialization range="', text)
        url = self.serve_manifest("/r/m.mpd", text)
        path = self.done(url)
        info, video, audio, _ = streams(path)
        self.assertEqual(([v["height"] for v in video], len(audio)), ([120], 1))
        self.assertAlmostEqual(info.duration, 4.0, delta=0.3)
        ranges = [r.header("Range") for r in self.srv.requests_for("/r/m-stream0.mp4", "GET")]
        self.assertIn("bytes=0-" + text.split('<Initialization range="0-')[1].split('"')[0], ranges)

    def test_every_period_is_joined_in_order(self):
        # An ad period (red, 880 Hz at 48 kHz, 320x240) around the programme's (test pattern, 440 Hz).
        self.serve("/m", self.template_files("v"))
        self.serve("/m/ad", {k: v for k, v in media_files("ad").items()})
        ad_sets = template_sets().replace("b$Bandwidth$/", "").replace(
            'width="160" height="120"', 'width="320" height="240"')

        def period(n: int, at: int, ad: bool = False, sets: str = "") -> str:
            base = "ad/" if ad else "v/"
            return (f'<Period id="p{n}" start="PT{at}S"><BaseURL>{base}</BaseURL>' + (sets or (ad_sets if ad else
                    template_sets())) + "</Period>")
        video_only = template_sets().split('<AdaptationSet contentType="audio"')[0]
        ad_audio_only = '<AdaptationSet contentType="audio"' + ad_sets.split('<AdaptationSet contentType="audio"')[1]
        cases = [("pre-roll", period(0, 0, True) + period(1, 4), "PT8S", [(1.5, 880), (5.5, 440)], ""),
                 ("mid-roll, lengths only", period(0, 0).replace(' start="PT0S"', ' duration="PT4S"')
                  + period(1, 4, True).replace(' start="PT4S"', ' duration="PT4S"')
                  + period(2, 8).replace(' start="PT8S"', ""), "PT12S", [(1.5, 440), (5.5, 880), (9.5, 440)], ""),
                 ("the programme in three Periods", period(0, 0) + period(1, 4) + period(2, 8), "PT12S",
                  [(1.5, 440), (5.5, 440), (9.5, 440)], ""),
                 ("no sound", period(0, 0, True) + period(1, 4, sets=video_only), "PT8S", [(1.5, 880), (5.5, 0)], ""),
                 ("no picture", period(0, 0) + period(1, 4, True, sets=ad_audio_only) + period(2, 8), "PT12S",
                  [(1.5, 440), (5.5, 880), (9.5, 440)], ""),
                 ("nothing to play", period(0, 0, True) + period(1, 4, sets=STPP_SET), "PT8S", [],
                  "Period 2 of 2 of the stream (from 4 s) has no video")]
        for n, (what, periods, length, tones, error) in enumerate(cases):
            with self.subTest(what):
                url = self.serve_manifest(f"/m/{n}.mpd", mpd(periods, length))
                seconds = float(length[2:-1])
                self.assertAlmostEqual(self.analyze(url)["duration"], seconds, delta=0.1)
                if error:
                    err = self.download(url, fileName=what)["error"]
                    self.assertEqual((err["code"], err["detail"]), (1003, "period"), err)
                    self.assertIn(error, err["message"])
                    continue
                path = self.done(url, fileName=what)
                info, video, audio, _ = streams(path)
                self.assertEqual((len(video), len(audio)), (1, 1))
                self.assertAlmostEqual(info.duration, seconds, delta=0.3)
                self.assertAlmostEqual(len(frame_times(path)), seconds * 10, delta=3)  # black fills a Period too
                self.assertEqual(decode_errors(path), "")
                for at, tone in tones:
                    self.assertAlmostEqual(tone_at(path, at), tone, delta=40, msg=f"the sound at {at} s")

    def test_a_later_period_elsewhere_gets_no_cookies_and_never_a_local_file(self):
        # The programme's Period on a second host is fetched without the first host's cookie; one whose
        # BaseURL is a file: address (holding a stream that would play) fails and reads nothing local.
        files = self.template_files("v")
        self.serve("/x", files)
        self.serve("/x/ad", media_files("ad"))
        private = self.tmp / "private"
        for name, data in files.items():
            (private / name).parent.mkdir(parents=True, exist_ok=True)
            (private / name).write_bytes(data)
        jar = self.tmp / "jar.txt"
        jar.write_text("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tsecret\n")
        ad_sets = template_sets().replace("b$Bandwidth$/", "").replace(
            'width="160" height="120"', 'width="320" height="240"')
        cases = [("another host", self.srv.url("/x/v/", host="localhost"), True),
                 ("a local file", (private / "v").as_uri() + "/", False)]
        for n, (what, base, works) in enumerate(cases):
            with self.subTest(what):
                periods = (f'<Period id="p0" start="PT0S"><BaseURL>ad/</BaseURL>{ad_sets}</Period>'
                           f'<Period id="p1" start="PT4S"><BaseURL>{base}</BaseURL>{template_sets()}</Period>')
                url = self.serve_manifest(f"/x/hostile-{n}.mpd", mpd(periods, "PT8S"))
                self.srv.clear_log()
                reply = self.download(url, fileName=what, cookiesFile=str(jar))
                if not works:
                    self.assertIn("error", reply, reply)
                    # Only the parts kept for a retry: no file, and nothing of the local stream in them.
                    self.assertEqual([p.suffix for p in self.out.glob(f"{what}*")], [".parts"])
                    local = {data for data in files.values()}
                    kept = [p for p in self.out.glob(f"{what}*/**/*") if p.is_file() and p.read_bytes() in local]
                    self.assertEqual(kept, [])
                    self.assertIn("is not a web address", reply["error"]["message"])
                    continue
                self.assertIn("result", reply, reply)
                path = Path(reply["result"]["path"])
                self.assertAlmostEqual(streams(path)[0].duration, 8.0, delta=0.3)
                self.assertAlmostEqual(tone_at(path, 5.5), 440, delta=40)
                hosts = {}
                for r in self.srv.requests:
                    hosts.setdefault((r.header("Host") or "").split(":")[0], []).append(r.header("Cookie") or "")
                self.assertTrue(hosts.get("localhost"), hosts.keys())
                self.assertEqual([c for c in hosts["localhost"] if "sid" in c], [])
                self.assertTrue(all("sid=secret" in c for c in hosts["127.0.0.1"]), hosts["127.0.0.1"])

    def test_subtitles_of_every_period_are_placed_at_its_start(self):
        # A Period's subtitle times count from its own start: a cue belongs at its Period's first frame in
        # the file plus its time. Ads: red, 880 Hz; the programme: test pattern, 440 Hz; four seconds each.
        self.serve("/c", self.template_files("v"))
        self.serve("/c/ad", media_files("ad"))
        words = {"v": [("00:00:01.000", "00:00:01.500", "Programme"), ("00:00:03.000", "00:00:03.500", "Programme")],
                 "ad": [("00:00:02.500", "00:00:03.000", "Ad")]}
        for folder, cues in words.items():
            halves = [ttml([c for c in cues if c[0] < "00:00:02"]), ttml([c for c in cues if c[0] >= "00:00:02"])]
            whole = "WEBVTT\n\n" + "".join(f"{a} --> {b}\n{t}\n\n" for a, b, t in cues)
            self.serve(f"/c/{folder}/subs", {**stpp_files(halves), "subs.vtt": whole.encode()})
        stpp = STPP_SET.replace('"sub-init.mp4"', '"subs/sub-init.mp4"').replace('"sub-$Number$', '"subs/sub-$Number$')
        vtt = ('<AdaptationSet contentType="text" mimeType="text/vtt" lang="en"><Representation id="t" bandwidth="100">'
               "<BaseURL>subs/subs.vtt</BaseURL></Representation></AdaptationSet>")
        ad_sets = template_sets().replace("b$Bandwidth$/", "").replace(
            'width="160" height="120"', 'width="320" height="240"')

        def periods(*shapes: tuple[bool, str]) -> str:
            return "".join(f'<Period id="p{n}" start="PT{4 * n}S"><BaseURL>{"ad/" if ad else "v/"}</BaseURL>'
                           + (ad_sets if ad else template_sets()) + subs + "</Period>"
                           for n, (ad, subs) in enumerate(shapes))
        programme = [(1.0, "Programme"), (3.0, "Programme")]
        cases = [
            # what, periods (an ad?, its subtitles), (period, seconds into it, words) of each cue in order
            ("pre-roll, TTML in MP4", [(True, stpp), (False, stpp)], [(0, 2.5, "Ad")] + [(1, *c) for c in programme]),
            ("mid-roll, WebVTT", [(False, vtt), (True, vtt), (False, vtt)],
             [(0, *c) for c in programme] + [(1, 2.5, "Ad")] + [(2, *c) for c in programme]),
            ("mid-roll, subtitles in the programme only", [(False, vtt), (True, ""), (False, vtt)],
             [(0, *c) for c in programme] + [(2, *c) for c in programme]),
            ("pre-roll, subtitles from the programme on", [(True, ""), (False, stpp)], [(1, *c) for c in programme]),
        ]
        for n, (what, shapes, placed) in enumerate(cases):
            with self.subTest(what):
                url = self.serve_manifest(f"/c/{n}.mpd", mpd(periods(*shapes), f"PT{4 * len(shapes)}S"))
                path = self.done(url, subtitleMode="both", fileName=what)
                info, _, _, subs = streams(path)
                self.assertEqual(len(subs), 1)
                self.assertAlmostEqual(info.duration, 4.0 * len(shapes), delta=0.3)
                frames = frame_times(path)
                self.assertAlmostEqual(len(frames), 40 * len(shapes), delta=3)
                at = [frames[40 * k] + seconds for k, seconds, _ in placed]  # ten frames a second
                saved = (self.out / f"{what}.en.vtt").read_text()
                for where, text in (("file", saved), ("embedded", embedded_vtt(path))):
                    starts = cue_starts(text)
                    self.assertEqual(len(starts), len(at), (where, text))
                    for got, want in zip(starts, at):
                        self.assertAlmostEqual(got, want, delta=0.05, msg=(where, text, at))
                self.assertEqual([line for line in saved.splitlines() if line in ("Ad", "Programme")],
                                 [w for _, _, w in placed])

    def test_ffmpeg_failing_during_a_piped_join_is_a_failure_in_its_own_words(self):
        # An ffmpeg that stops reading its first input half-way, then fails: the feeder's broken pipe
        # comes before ffmpeg's own exit, which has to decide the outcome.
        tools = self.tmp / "tools"
        tools.mkdir()
        (tools / "ffprobe").symlink_to(shutil.which("ffprobe"))
        (tools / "ffmpeg").write_text(FAILING_FFMPEG.replace("PYTHON", sys.executable))
        (tools / "ffmpeg").chmod(0o755)
        self.restart_engine({"VAMBER_FFMPEG_DIR": str(tools)})
        self.serve("/f", self.template_files("v"))
        url = self.serve_manifest("/f/m.mpd", mpd('<Period><BaseURL>v/</BaseURL>' + template_sets() + "</Period>"))
        reply = self.download(url, fileName="refused")
        err = reply.get("error", {})
        self.assertEqual((err.get("code"), err.get("detail")), (1003, "ffmpeg"), reply)
        self.assertIn("damaged packet at 1.5 s", err["message"])
        calls = (self.tmp / "tools" / "calls").read_text().split()
        self.assertEqual((calls[0], set(calls[1:])), ("pipe", {"files"}))  # the join from the files was tried too

    def test_ttml_in_mp4_fragments_becomes_webvtt_and_bad_subtitles_never_cost_the_video(self):
        self.serve("/t", self.template_files("v"))
        good = stpp_files([ttml([("00:00:00.500", "00:00:01.500", "Hello there")]),
                           ttml([("00:00:02.500", "00:00:03.500", "Goodbye")])])
        self.serve("/t/v/good", good)
        bad = stpp_files([b"\x00\x01binary", b"\x02\x03garbage"])
        self.serve("/t/v/bad", bad)
        missing = dict(good)
        del missing["sub-2.m4s"]  # answered 404
        self.serve("/t/v/missing", missing)
        for name in ("good", "bad", "missing"):
            sets = template_sets(extra=STPP_SET.replace('mimeType', f'id="9" mimeType').replace(
                'initialization="sub-init.mp4" media="sub-$Number$.m4s"',
                f'initialization="{name}/sub-init.mp4" media="{name}/sub-$Number$.m4s"'))
            self.serve_manifest(f"/t/{name}.mpd", mpd('<Period><BaseURL>v/</BaseURL>' + sets + "</Period>"))
        for name, mode in (("good", "file"), ("good", "both"), ("bad", "embed"), ("bad", "both"),
                           ("missing", "both")):
            with self.subTest(name=name, mode=mode):
                path = self.done(self.srv.url(f"/t/{name}.mpd"), subtitleMode=mode, fileName=f"{name} {mode}",
                                 container="MKV")
                info, video, audio, subs = streams(path)
                self.assertEqual(([v["height"] for v in video], len(audio)), ([120], 1))
                side = self.out / f"{name} {mode}.en.vtt"
                if name == "good":
                    if mode in ("file", "both"):
                        text = side.read_text()
                        self.assertTrue(text.startswith("WEBVTT"), text)
                        self.assertIn("00:00:00.500 --> 00:00:01.500\nHello there", text)
                        self.assertIn("00:00:02.500 --> 00:00:03.500\nGoodbye", text)
                    self.assertEqual(len(subs), 1 if mode == "both" else 0)
                else:
                    self.assertFalse(side.exists())
                    self.assertEqual(subs, [])
                    notes = [e["params"]["key"] for e in self.eng.events_for(self.last_job(), "job.log")]
                    self.assertIn("log_subtitles_failed", notes)

    def test_a_paused_representation_served_as_one_file_resumes_with_a_range(self):
        files = media_files("single")
        video = files["m-stream0.mp4"]
        route = self.srv.add("/w/m-stream0.mp4", video, "video/mp4", hold_at=len(video) // 2)
        self.srv.add("/w/m-stream1.mp4", files["m-stream1.mp4"], "audio/mp4")
        sets = ('<AdaptationSet contentType="video" mimeType="video/mp4"><Representation id="0" bandwidth="85000" '
                'width="160" height="120"><BaseURL>m-stream0.mp4</BaseURL></Representation></AdaptationSet>'
                '<AdaptationSet contentType="audio" mimeType="audio/mp4"><Representation id="1" bandwidth="69000">'
                '<BaseURL>m-stream1.mp4</BaseURL></Representation></AdaptationSet>')
        url = self.serve_manifest("/w/m.mpd", mpd("<Period>" + sets + "</Period>"))
        rid, job = self.start_download(url, fileName="whole")
        # The count holds the sound's bytes too: the picture's half is in only once both are.
        self.wait_progress(job, len(video) // 2 + len(files["m-stream1.mp4"]))
        self.eng.result("download.pause", {"jobId": job})
        self.assertEqual(self.eng.reply(rid, 60)["error"]["detail"], "paused")
        route.gate.set()
        self.srv.clear_log()
        reply = self.eng.call("download.start", self.download_params(url, job, fileName="whole"), timeout=120)
        self.assertIn("result", reply, reply)
        gets = self.srv.requests_for("/w/m-stream0.mp4", "GET")
        self.assertEqual([g.header("Range") for g in gets], [f"bytes={len(video) // 2}-"])
        parts = list(self.out.glob("*.parts"))
        self.assertEqual(parts, [])
        self.assertEqual(frame_hashes(Path(reply["result"]["path"])), frame_hashes(
            generated() / "single" / "m-stream0.mp4"))


class PeriodChoiceTest(unittest.TestCase):
    def test_each_period_is_chosen_by_the_same_rules_and_the_programme_names_the_qualities(self):
        def period(ident: str, length: str, heights: list[int], start: str = "") -> str:
            reps = "".join(f'<Representation id="v{h}" bandwidth="{h * 1000}" width="{h * 16 // 9}" height="{h}">'
                           f"<BaseURL>{ident}-{h}.mp4</BaseURL></Representation>" for h in heights)
            return (f'<Period id="{ident}" duration="{length}"{start}><AdaptationSet contentType="video" '
                    f'mimeType="video/mp4">{reps}</AdaptationSet><AdaptationSet contentType="audio" '
                    f'mimeType="audio/mp4" lang="en"><Representation id="a" bandwidth="64000">'
                    f"<BaseURL>{ident}-a.mp4</BaseURL></Representation></AdaptationSet></Period>")
        text = mpd(period("ad", "PT10S", [720]) + period("show", "PT30S", [1080, 480]) + period("ad2", "PT5S", [720]),
                   "PT45S")
        manifest = dash.parse_mpd(text, "http://h/m.mpd")
        self.assertEqual((manifest.periods, manifest.starts, manifest.duration), (3, [0.0, 10.0, 40.0], 45.0))
        self.assertEqual(streammodel.qualities(streammodel.main_period(manifest)), ["1080p", "480p", "audio"])
        for quality, wanted in (("480p", ["ad-720.mp4", "show-480.mp4", "ad2-720.mp4"]),
                                ("1080p", ["ad-720.mp4", "show-1080.mp4", "ad2-720.mp4"])):
            with self.subTest(quality):
                chosen = streamplan.plan(None, dash.parse_mpd(text, "http://h/m.mpd"), quality, False, "en", False)
                self.assertEqual([s.uri.rsplit("/", 1)[1] for s in chosen.video.segments.segments], wanted)
                self.assertEqual([s.part for s in chosen.audio.segments.segments], [0, 1, 2])
                self.assertEqual([len(r) for r in chosen.video.parts()], [1, 1, 1])
                self.assertEqual(chosen.video.segments.duration, 45.0)
        audio_set = '<AdaptationSet contentType="audio"'
        with_subtitles = text.replace(audio_set, STPP_SET + audio_set)
        chosen = streamplan.plan(None, dash.parse_mpd(with_subtitles, "http://h/m.mpd"), "480p", False, "en", True)
        # One track in English whose runs are the Periods.
        self.assertEqual(([t.name for t in chosen.subtitles], chosen.notes), (["sub-en"], []))
        self.assertEqual([s.part for s in chosen.subtitles[0].segments.segments], [0] * 5 + [1] * 15 + [2] * 3)


class AudioChoiceTest(unittest.TestCase):
    def test_audio_sets_in_several_languages(self):
        def sets(*shapes):
            out = ""
            for lang, role, bandwidths in shapes:
                out += f'<AdaptationSet contentType="audio" mimeType="audio/mp4" lang="{lang}">'
                out += f'<Role schemeIdUri="urn:mpeg:dash:role:2011" value="{role}"/>' if role else ""
                out += "".join(f'<Representation id="{lang}{b}" bandwidth="{b}"><BaseURL>{lang}{b}.mp4</BaseURL>'
                               "</Representation>" for b in bandwidths) + "</AdaptationSet>"
            return out
        table = [("fr", [("de", "", [64]), ("fr", "", [64, 128]), ("es", "main", [256])], "fr128"),
                 ("fr-CA", [("de", "", [64]), ("fra", "", [96])], "fra96"),
                 ("en", [("de", "", [64]), ("fr", "main", [64]), ("es", "", [256])], "fr64"),
                 ("en", [("de", "", [32, 64]), ("fr", "alternate", [128]), ("es", "", [256])], "de64")]
        for language, shapes, wanted in table:
            with self.subTest(language=language, wanted=wanted):
                manifest = dash.parse_mpd(mpd("<Period>" + sets(*shapes) + "</Period>"), "http://h/m.mpd")
                self.assertEqual(streammodel.pick_audio(manifest, None, language).name, wanted)


if __name__ == "__main__":
    unittest.main()
