#!/usr/bin/env python3
"""How soon a stream with separate video and audio is ready after its last segment arrives.

Run from Engine/: python3 bench/bench_join.py [minutes] [kind]. Makes a long, light stream (a small test
pattern at 5 fps and a tone; 100 minutes by default) with ffmpeg, as HLS with a separate audio rendition
("hls", the default), as DASH ("dash"), as one HLS playlist with three 30-second HEVC ad breaks on other
stream IDs ("ads", joined run by run), as one HLS playlist with 40 breaks of three 10-second ads in the
programme's codecs, each ad a run of its own ("many": 161 runs), or with a break of the same four
10-second ads every 160 seconds, their sound 48 kHz stereo in a 44.1 kHz mono programme, so that every ad
run must be rewritten, in MPEG-TS ("rewrites") or as CMAF with a map before every run ("cmaf"). Serves it
from 127.0.0.1 at full speed and downloads it through the engine into MP4. Prints, from "download.start":
when the server answered the last segment request and when the reply came, then the time ffmpeg takes to
join the same fetched tracks from files, the decode errors in the file, with the machine's load average.
The join keeps pace when the reply comes within seconds of the last segment. For "many", "rewrites" and
"cmaf" it also prints, beside it, how long ffmpeg's own copy of the same playlist from the same server
takes and the sizes of both files, and the most disk the download folder held against the stream's size.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

ENGINE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ENGINE_DIR, "tests"))
sys.path.insert(0, ENGINE_DIR)

from fixtures.engineproc import EngineProcess  # noqa: E402
from fixtures.httpserver import MediaServer  # noqa: E402
from vamber_engine import media  # noqa: E402


def entries(folder: str, name: str) -> list[str]:
    """A media playlist's segments, each as its EXTINF line and its address."""
    lines = open(os.path.join(folder, name)).read().split("\n")
    return [f"{lines[i]}\n{lines[i + 1]}" for i, line in enumerate(lines) if line.startswith("#EXTINF")]


def make_stream(folder: str, seconds: int, kind: str) -> str:
    common = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
              "-f", "lavfi", "-i", f"testsrc=size=320x180:rate=5:duration={seconds}",
              "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}:sample_rate=44100",
              "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
              "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"]
    if kind == "ads":
        return make_ad_breaks(folder, seconds, common)
    if kind == "many":
        return make_many_breaks(folder, seconds, common)
    if kind in ("rewrites", "cmaf"):
        return make_rewritten_breaks(folder, seconds, kind == "cmaf")
    if kind == "dash":
        subprocess.run(common + ["-f", "dash", "-seg_duration", "6", "-use_template", "1", "-use_timeline", "1",
                                 "-adaptation_sets", "id=0,streams=v id=1,streams=a",
                                 os.path.join(folder, "manifest.mpd")], check=True, stdin=subprocess.DEVNULL)
        return "manifest.mpd"
    subprocess.run(common + ["-f", "hls", "-hls_time", "6", "-hls_playlist_type", "vod",
                             "-master_pl_name", "master.m3u8", "-var_stream_map", "v:0,agroup:aud a:0,agroup:aud",
                             "-hls_segment_filename", os.path.join(folder, "s%v_%05d.ts"),
                             os.path.join(folder, "p%v.m3u8")], check=True, stdin=subprocess.DEVNULL)
    return "master.m3u8"


def make_ad_breaks(folder: str, seconds: int, common: list[str]) -> str:
    """One media playlist: the programme (video and sound in each segment) cut in three, with a
    30-second HEVC ad on other stream IDs behind a discontinuity before each cut."""
    hls = ["-f", "hls", "-hls_time", "6", "-hls_playlist_type", "vod"]
    subprocess.run(common + hls + ["-hls_segment_filename", os.path.join(folder, "p%05d.ts"),
                                   os.path.join(folder, "p.m3u8")], check=True, stdin=subprocess.DEVNULL)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "color=c=red:size=320x180:rate=5:duration=30",
                    "-f", "lavfi", "-i", "sine=frequency=880:duration=30:sample_rate=48000",
                    "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-g", "30",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"] + hls
                   + ["-hls_segment_options", "mpegts_start_pid=0x300",
                      "-hls_segment_filename", os.path.join(folder, "a%05d.ts"), os.path.join(folder, "a.m3u8")],
                   check=True, stdin=subprocess.DEVNULL)

    programme, ad = entries(folder, "p.m3u8"), entries(folder, "a.m3u8")
    third = len(programme) // 3
    body = []
    for n in range(3):
        body += ["#EXT-X-DISCONTINUITY"] + ad + ["#EXT-X-DISCONTINUITY"] + programme[n * third:(n + 1) * third if n < 2
                                                                                  else None]
    with open(os.path.join(folder, "ads.m3u8"), "w") as f:
        f.write("\n".join(["#EXTM3U", "#EXT-X-TARGETDURATION:7", "#EXT-X-PLAYLIST-TYPE:VOD"] + body[1:]
                          + ["#EXT-X-ENDLIST", ""]))
    return "ads.m3u8"


def make_many_breaks(folder: str, seconds: int, common: list[str]) -> str:
    """One media playlist: the programme cut in 41 pieces with a break of three 10-second ads (red,
    880 Hz, the programme's codecs on other stream IDs) between each two, a discontinuity before every
    ad and every piece."""
    hls = ["-f", "hls", "-hls_time", "6", "-hls_playlist_type", "vod"]
    subprocess.run(common + hls + ["-hls_segment_filename", os.path.join(folder, "p%05d.ts"),
                                   os.path.join(folder, "p.m3u8")], check=True, stdin=subprocess.DEVNULL)
    ad = [a.replace("testsrc=size=320x180", "color=c=red:size=320x180").replace("frequency=440", "frequency=880")
          .replace(f"duration={seconds}", "duration=10") for a in common]
    subprocess.run(ad + hls + ["-hls_segment_options", "mpegts_start_pid=0x300",
                               "-hls_segment_filename", os.path.join(folder, "a%05d.ts"), os.path.join(folder, "a.m3u8")],
                   check=True, stdin=subprocess.DEVNULL)

    programme, commercial = entries(folder, "p.m3u8"), entries(folder, "a.m3u8")
    pieces = 41
    body = []
    for n in range(pieces):
        if n:
            for _ in range(3):
                body += ["#EXT-X-DISCONTINUITY"] + commercial
            body += ["#EXT-X-DISCONTINUITY"]
        body += programme[len(programme) * n // pieces:len(programme) * (n + 1) // pieces]
    with open(os.path.join(folder, "many.m3u8"), "w") as f:
        f.write("\n".join(["#EXTM3U", "#EXT-X-TARGETDURATION:7", "#EXT-X-PLAYLIST-TYPE:VOD"] + body
                          + ["#EXT-X-ENDLIST", ""]))
    return "many.m3u8"


AD_COLOURS = ("red", "blue", "green", "yellow")
AD_SECONDS = 10
BREAK_EVERY = 160  # seconds of programme between two breaks


def make_rewritten_breaks(folder: str, seconds: int, cmaf: bool) -> str:
    """One media playlist: the programme (sound 44.1 kHz mono at 32 kbit/s) cut every 160 seconds by a
    break of the same four 10-second ads (each its own colour and tone) whose sound is 48 kHz stereo, so
    that every ad run must be rewritten; a discontinuity before every ad and every piece. MPEG-TS, the
    ads on other stream IDs; or (cmaf) fragmented MP4 with a map of its own before every run, each
    programme piece's a copy of the programme's initialization part under another name."""
    video = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"]
    hls = ["-f", "hls", "-hls_time", "6", "-hls_playlist_type", "vod"]
    ext = ".m4s" if cmaf else ".ts"

    def make(name: str, picture: str, sound: str, audio: list[str], length: int, extra: list[str]) -> None:
        container = ["-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", f"{name}-init.mp4"] if cmaf else extra
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", f"{picture}:rate=5:duration={length}",
                        "-f", "lavfi", "-i", f"{sound}:duration={length}", "-map", "0:v", "-map", "1:a"]
                       + video + ["-c:a", "aac"] + audio + hls + container
                       + ["-hls_segment_filename", os.path.join(folder, f"{name}%05d{ext}"),
                          os.path.join(folder, f"{name}.m3u8")], check=True, stdin=subprocess.DEVNULL)
    make("p", "testsrc=size=320x180", "sine=frequency=440:sample_rate=44100", ["-b:a", "32k", "-ac", "1"], seconds, [])
    for n, colour in enumerate(AD_COLOURS):
        make(f"a{n}", f"color=c={colour}:size=320x180", f"sine=frequency={660 + 110 * n}:sample_rate=48000",
             ["-b:a", "128k", "-ac", "2"], AD_SECONDS, ["-hls_segment_options", "mpegts_start_pid=0x300"])
    programme = entries(folder, "p.m3u8")
    ads = [entries(folder, f"a{n}.m3u8") for n in range(len(AD_COLOURS))]
    per_piece = max(1, BREAK_EVERY // 6)
    body: list[str] = []
    for n, start in enumerate(range(0, len(programme), per_piece)):
        if n:
            for k, ad in enumerate(ads):
                body += ["#EXT-X-DISCONTINUITY"] + ([f'#EXT-X-MAP:URI="a{k}-init.mp4"'] if cmaf else []) + ad
            body.append("#EXT-X-DISCONTINUITY")
        if cmaf:
            own = f"p-init-{n:03d}.mp4"
            shutil.copyfile(os.path.join(folder, "p-init.mp4"), os.path.join(folder, own))
            body.append(f'#EXT-X-MAP:URI="{own}"')
        body += programme[start:start + per_piece]
    name = "cmaf.m3u8" if cmaf else "rewrites.m3u8"
    with open(os.path.join(folder, name), "w") as f:
        f.write("\n".join(["#EXTM3U", "#EXT-X-VERSION:7", "#EXT-X-TARGETDURATION:7", "#EXT-X-PLAYLIST-TYPE:VOD"]
                          + body + ["#EXT-X-ENDLIST", ""]))
    return name


def played_size(folder: str, entry: str) -> int:
    """The bytes a playlist has fetched: a file listed many times counts as many times, a map once per run."""
    total = 0
    for line in open(os.path.join(folder, entry)):
        line = line.strip()
        name = line.split('URI="', 1)[1].split('"', 1)[0] if line.startswith("#EXT-X-MAP:") else \
            "" if line.startswith("#") else line
        if name and os.path.exists(os.path.join(folder, name)):
            total += os.path.getsize(os.path.join(folder, name))
    return total


def folder_size(path: str) -> int:
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(root, name))
            except OSError:
                pass
    return total


def params(url: str, out: str, job: str) -> dict:
    return {"url": url, "quality": "1080p", "container": "MP4", "audioOnly": False, "videoCodec": "Auto",
            "subtitleMode": "off", "saveThumbnail": False, "embedCover": False, "outputDir": out,
            "singleVideo": True, "allowListing": False, "jobId": job, "cookieSource": "None", "cookiesFile": "",
            "forceGeneric": False, "fileName": "joined"}


def main() -> None:
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 100.0
    kind = sys.argv[2] if len(sys.argv) > 2 else "hls"
    with tempfile.TemporaryDirectory() as tmp:
        stream = os.path.join(tmp, "stream")
        os.makedirs(stream)
        began = time.perf_counter()
        entry = make_stream(stream, int(minutes * 60), kind)
        names = sorted(os.listdir(stream))
        size = sum(os.path.getsize(os.path.join(stream, n)) for n in names)
        print(f"stream ({kind}): {minutes:g} min, {len(names)} files, {size / 1e6:.0f} MB "
              f"(made in {time.perf_counter() - began:.0f} s)")
        with MediaServer() as srv:
            for name in names:
                with open(os.path.join(stream, name), "rb") as f:
                    ctype = "application/vnd.apple.mpegurl" if name.endswith(".m3u8") else \
                        "application/dash+xml" if name.endswith(".mpd") else \
                        "video/mp4" if name.endswith((".mp4", ".m4s")) else "video/mp2t"
                    srv.add(f"/s/{name}", f.read(), ctype, chunk=1 << 20)
            out = os.path.join(tmp, "out")
            os.makedirs(out)
            env = {"HOME": tmp, "XDG_DATA_HOME": os.path.join(tmp, "data")}
            eng = EngineProcess(os.path.join(tmp, "support"), env=env).start()
            eng.wait_event(lambda e: e["event"] == "ready")
            load = os.getloadavg()
            srv.clear_log()
            peak = [0]
            watching = threading.Event()

            def watch() -> None:  # the most the download folder holds while the stream is fetched and joined
                while not watching.wait(0.05):
                    peak[0] = max(peak[0], folder_size(out))
            watcher = threading.Thread(target=watch, daemon=True)
            watcher.start()
            start = time.time()
            reply = eng.call("download.start", params(srv.url(f"/s/{entry}"), out, str(uuid.uuid4())),
                             timeout=3600)
            replied = time.time() - start
            watching.set()
            watcher.join()
            last = max(r.time for r in srv.requests_for_prefix("/s/")) - start \
                if hasattr(srv, "requests_for_prefix") else \
                max(r.time for n in names for r in srv.requests_for(f"/s/{n}", "GET")) - start
            own = None
            if kind in ("many", "rewrites", "cmaf"):  # ffmpeg's own copy of the same playlist from the same server
                t0 = time.perf_counter()
                subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "fatal", "-y", "-i", srv.url(f"/s/{entry}"),
                                "-c", "copy", os.path.join(tmp, "own.mp4")], stdin=subprocess.DEVNULL)
                own = time.perf_counter() - t0
            assert "result" in reply, reply
            if os.environ.get("BENCH_ENGINE_LOG"):
                print("\n".join(eng.stderr_lines))
            eng.stop()
            path = reply["result"]["path"]
            info = media.probe(path)
            errors = subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-i", path, "-f", "null", "-"],
                                    capture_output=True, stdin=subprocess.DEVNULL).stderr.decode().splitlines()

            # The same join from files: the fetched tracks remuxed by ffmpeg alone.
            video, audio = os.path.join(tmp, "v.mp4"), os.path.join(tmp, "a.m4a")
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-map", "0:v",
                            "-c", "copy", video, "-map", "0:a", "-c", "copy", audio], check=True,
                           stdin=subprocess.DEVNULL)
            t0 = time.perf_counter()
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", video, "-i", audio,
                            "-map", "0:v", "-map", "1:a", "-c", "copy", os.path.join(tmp, "files.mp4")],
                           check=True, stdin=subprocess.DEVNULL)
            files_join = time.perf_counter() - t0
        print(f"load average at start: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
        print(f"last segment answered at {last:.1f} s, reply at {replied:.1f} s "
              f"(join ended {replied - last:.1f} s after the last segment); {info.duration:.0f} s of media, "
              f"{'video and audio' if info.has_video and info.has_audio else 'streams missing!'}")
        print(f"the same join from files: {files_join:.1f} s; decode errors in the file: {len(errors)}")
        # The bytes fetched: an ad listed three times counts three times.
        played = played_size(stream, entry) or size
        print(f"most disk in the download folder: {peak[0] / 1e6:.0f} MB for a stream of {played / 1e6:.0f} MB "
              f"({peak[0] / played:.1f} times)")
        if own is not None:
            theirs = os.path.join(tmp, "own.mp4")
            print(f"the file: {os.path.getsize(path) / 1e6:.1f} MB; ffmpeg's own copy: "
                  f"{os.path.getsize(theirs) / 1e6 if os.path.exists(theirs) else 0:.1f} MB")
            print(f"ffmpeg's own copy of the playlist: {own:.1f} s; the engine from request to reply: {replied:.1f} s "
                  f"({replied / own:.1f} times)")


if __name__ == "__main__":
    main()
