"""From a fetched file to the saved one: it is looked at (a page or a playlist posing as media is
refused), converted when the request asks for another container, codec or the sound alone, given its
subtitles (kept beside it, embedded, or taken as the transcript's text) and its cover, named after its
title in the output folder without replacing anything there, and recorded in the library. Whoever
waits for finished downloads (the transcription) is told last."""

from __future__ import annotations

import hashlib
import os
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

from . import media, pages, searchindex, streammodel
from .downloadjob import (AUDIO_CONTAINERS, CANCELLED, FAILED, UNAVAILABLE, VIDEO_CONTAINERS, DownloadError, Fetched,
                          Job, finite, log_line, unique_path)
from .librarydb import THUMBNAIL, Item, Library
from .net import NetError, Session
from .records import Records
from .resolve import Resolved, disguised, disguised_message

AUDIO_CODECS = {".mp3": ("mp3", ["-c:a", "libmp3lame", "-q:a", "2"]),
                ".m4a": ("aac", ["-c:a", "aac", "-b:a", "192k"]),
                ".opus": ("opus", ["-c:a", "libopus", "-b:a", "128k"]),
                ".wav": ("pcm_s16le", ["-c:a", "pcm_s16le"]),
                ".flac": ("flac", ["-c:a", "flac"])}
# Encoders for a chosen video codec, and the codec names ffprobe reports for them.
VIDEO_ENCODERS = {"H.264": ("h264", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p"]),
                  "H.265": ("hevc", ["-c:v", "libx265", "-preset", "fast", "-crf", "26", "-pix_fmt", "yuv420p"]),
                  "VP9": ("vp9", ["-c:v", "libvpx-vp9", "-deadline", "good", "-cpu-used", "4", "-b:v", "0",
                                  "-crf", "33"]),
                  "AV1": ("av1", ["-c:v", "libsvtav1", "-preset", "8", "-crf", "35"])}
# What each container is re-encoded to when its streams cannot simply be copied in.
CONTAINER_FALLBACK = {".mp4": ("H.264", ["-c:a", "aac", "-b:a", "160k"]),
                      ".mov": ("H.264", ["-c:a", "aac", "-b:a", "160k"]),
                      ".webm": ("VP9", ["-c:a", "libopus", "-b:a", "128k"]),
                      ".mkv": ("H.264", ["-c:a", "aac", "-b:a", "160k"])}
SUBTITLE_CODECS = {".mp4": "mov_text", ".mov": "mov_text", ".webm": "webvtt", ".mkv": "srt"}
COVER_CONTAINERS = (".mp3", ".m4a", ".mp4", ".mov", ".mkv", ".flac")  # those a cover can be embedded in


@dataclass
class _Target:
    """What the saved file will be, from what the fetched one holds and what the request asks for."""
    info: Optional[media.ProbeResult]
    has_video: bool
    audio_out: bool
    ext: str


@dataclass
class _Extras:
    """The subtitle files and the cover fetched for the file."""
    files: list[Path] = field(default_factory=list)  # kept beside it
    embed: list[Path] = field(default_factory=list)  # put inside it
    cover: Optional[Path] = None


class Finish:
    def __init__(self, emit: Callable[[str, dict], object], records: Records, library: Library,
                 transcript_language: Callable[[], Optional[str]], finished: Callable[[dict], None],
                 log: Callable[[str], None]):
        self.emit = emit
        self.records = records
        self.library = library
        # Told of every file a download placed (a listing's entries one by one), with the source's
        # subtitles in transcript_language() when it names one.
        self.transcript_language = transcript_language
        self.finished = finished
        self.log = log

    def finish(self, job: Job, session: Session, res: Resolved, fetched: Fetched, out_dir: Path, stem: str,
               title: str, playlist: str, key: str) -> dict:
        """Converts, names and records a fetched file, whichever stage fetched it; its subtitle files
        when it came with them (the source's own tracks are fetched here otherwise), and the file as
        ffprobe read it when it was read (it is probed here otherwise)."""
        part, src_ext, subtitles, probed = fetched.part, fetched.ext, fetched.subtitles, fetched.probed
        req = job.req
        wanted_language = self.transcript_language()
        transcript = self._subtitles_in(job, session, res.tracks, subtitles, wanted_language) \
            if wanted_language else None
        if res.kind == "media":
            refuse_disguised(part, res.final_url or req.url)
        target = self._target(job, res, part, src_ext, title, key, probed)
        # Subtitles and covers fetched for the job are removed whatever happens (pause, failure);
        # the ones kept have been moved beside the file by then.
        temps: list[Path] = []
        try:
            extras = self._extras(job, session, res, part, subtitles, target, temps)
            final = self._produce(job, part, src_ext, out_dir, stem, target, extras)
            saved_subs, thumb_path = _place_extras(job, final, out_dir, extras)
        finally:
            for path in temps:
                _unlink_quietly(path)
        self.records.forget(key)
        self._record(job, res, final, title, playlist, "audio" if target.audio_out or not target.has_video
                     else "video", thumb_path)
        self._tell(job, key, final, title, saved_subs, transcript, wanted_language)
        return {"jobId": req.jobId, "path": str(final), "title": title}

    def _target(self, job: Job, res: Resolved, part: Path, src_ext: str, title: str, key: str,
                probed: Optional[media.ProbeResult]) -> _Target:
        """The fetched file as ffprobe sees it (its length said to the job), and the file type to save."""
        req = job.req
        info: Optional[media.ProbeResult] = probed
        try:
            info = info or media.probe(part, children=job.children)
        except (media.MissingTool, media.ToolFailed):
            info = None
        if info is not None and info.duration and key == req.jobId:
            self.emit("job.meta", {"jobId": req.jobId, "title": title, "thumbnail": res.thumbnail,
                                   "channel": res.channel, "duration": finite(info.duration)})
        has_video = info.has_video if info is not None else pages.media_kind("", "x" + src_ext) == "video"
        audio_out = req.wants_audio_only or (info is not None and not info.has_video)
        if audio_out:
            if req.container in AUDIO_CONTAINERS:
                ext = AUDIO_CONTAINERS[req.container]
            elif req.audioOnly or req.quality == "audio":
                # Asked for the sound alone with a video container chosen: the audio-only file type.
                ext = ".mp3"
            else:
                ext = src_ext or ".m4a"
        else:
            ext = VIDEO_CONTAINERS.get(req.container, src_ext or ".mp4")
        return _Target(info, has_video, audio_out, ext)

    def _extras(self, job: Job, session: Session, res: Resolved, part: Path, subtitles: Optional[list[Path]],
                target: _Target, temps: list[Path]) -> _Extras:
        """The subtitles and the cover the request asks for, each added to temps as soon as it is fetched."""
        req = job.req
        extras = _Extras()
        if req.subtitleMode in ("file", "embed", "both") and (res.tracks or subtitles):
            fetched = list(subtitles) if subtitles is not None else \
                self._fetch_subtitles(job, session, res.tracks, part.parent)
            temps.extend(fetched)
            if req.subtitleMode in ("embed", "both") and not target.audio_out and target.ext in SUBTITLE_CODECS:
                extras.embed = fetched
            if req.subtitleMode in ("file", "both"):
                extras.files = fetched
        if req.saveThumbnail or (req.embedCover and target.ext in COVER_CONTAINERS):
            extras.cover = self._fetch_thumbnail(job, session, res.thumbnail, part, target.has_video)
            if extras.cover is not None:
                temps.append(extras.cover)
        return extras

    def _produce(self, job: Job, part: Path, src_ext: str, out_dir: Path, stem: str, target: _Target,
                 extras: _Extras) -> Path:
        """The saved file: the fetched one converted when the request needs it, else as it is, under a name
        of its own in out_dir."""
        req = job.req
        info, audio_out, ext = target.info, target.audio_out, target.ext
        cover = extras.cover
        codec_choice = VIDEO_ENCODERS.get(req.videoCodec) if not audio_out else None
        needs_codec = codec_choice is not None and (info is None or info.video_codec != codec_choice[0])
        wants_cover = req.embedCover and cover is not None and ext in COVER_CONTAINERS
        needs_work = (ext != src_ext or bool(extras.embed) or needs_codec or wants_cover
                      or (audio_out and info is not None and info.has_video))
        temp_out: Optional[Path] = None
        try:
            if needs_work:
                try:
                    media.require("ffmpeg")
                except media.MissingTool as err:
                    raise DownloadError(UNAVAILABLE, str(err), "ffmpeg")
                temp_out = unique_path(part.parent, f".{stem}.converting", ext, exact=True)
                try:
                    self._convert(job, part, temp_out, ext, audio_out, info, extras.embed,
                                  cover if wants_cover else None, codec_choice if needs_codec else None)
                except DownloadError as err:
                    if not extras.embed or err.code == CANCELLED:
                        raise
                    # Subtitles never cost the video: it is made again without them.
                    log_line(self.emit, req.jobId, "log_subtitles_failed", "warn", lang="all",
                             message=f"they cannot be embedded: {err.message}")
                    extras.embed = []
                    self._convert(job, part, temp_out, ext, audio_out, info, [],
                                  cover if wants_cover else None, codec_choice if needs_codec else None)
                produced = temp_out
            else:
                produced = part
            job.check()
            final = media.place_numbered(produced, out_dir, stem, ext)
            temp_out = None
        finally:
            if temp_out is not None and temp_out.exists():
                temp_out.unlink()
        if produced is not part:
            try:
                part.unlink()
            except FileNotFoundError:
                pass
        for path in extras.embed:
            if path not in extras.files:
                _unlink_quietly(path)
        return final

    def _record(self, job: Job, res: Resolved, final: Path, title: str, playlist: str, kind: str,
                thumb_path: str) -> None:
        """The saved file in the library, and its cover kept beside it."""
        url = job.req.url
        self.library.add(Item(path=str(final), title=title, url=url, kind=kind, thumbURL=res.thumbnail,
                              thumbPath=thumb_path, channel=res.channel, playlist=playlist))
        if thumb_path:
            self.library.add(Item(path=thumb_path, title=title, url=url, kind=THUMBNAIL, thumbURL=res.thumbnail,
                                  thumbPath=thumb_path, channel=res.channel, playlist=playlist, parent=str(final)))

    def _tell(self, job: Job, key: str, final: Path, title: str, saved_subs: list[str], transcript: Optional[list],
              wanted_language: Optional[str]) -> None:
        """The saved file said in the job's log and, for a job of its own, as its end; then handed on."""
        req = job.req
        for path in saved_subs:
            log_line(self.emit, req.jobId, "log_subtitles_saved", "info", path=path)
        log_line(self.emit, req.jobId, "log_download_done", "ok", title=title, path=str(final))
        if key == req.jobId:
            self.emit("job.state", {"jobId": req.jobId, "state": "done", "filename": str(final)})
        try:
            self.finished({"jobId": req.jobId, "path": str(final), "title": title, "subtitles": transcript,
                           "subtitleLanguage": wanted_language if transcript is not None else ""})
        except Exception as err:  # the file is downloaded whatever happens after
            self.log(f"after the download of {final}: {err!r}")

    def _subtitles_in(self, job: Job, session: Session, tracks, fetched: Optional[list[Path]],
                      language: str) -> Optional[list]:
        """The cues of the source's subtitles in language (fetched ones first), or None when it has none."""
        for path in fetched or []:
            lang = path.name.split(".")[-2] if path.name.count(".") >= 2 else ""
            if streammodel.primary_language(lang) == language:
                try:
                    cues = searchindex.parse_subtitles(path.read_text("utf-8", errors="replace"))
                except OSError:
                    continue
                if cues:
                    return cues
        for track in tracks or []:
            if streammodel.primary_language(track.lang) != language:
                continue
            data = self._subtitle_bytes(job, session, track)
            if data is None:
                continue
            cues = searchindex.parse_subtitles(data.decode("utf-8", errors="replace"))
            if cues:
                return cues
        return None

    def _convert(self, job: Job, src: Path, dest: Path, ext: str, audio_out: bool,
                 info: Optional[media.ProbeResult], subs: list[Path], cover: Optional[Path], codec):
        req = job.req
        duration = info.duration if info is not None else 0.0

        def converting(fraction):
            self.emit("job.state", {"jobId": req.jobId, "state": "converting", "fraction": finite(fraction)})

        def attempt(args, state):
            if state == "processing":
                self.emit("job.state", {"jobId": req.jobId, "state": "processing"})
                run = media.FfmpegRun(args, duration, None)
            else:
                converting(0.0)
                run = media.FfmpegRun(args, duration, converting)
            job.attach(ffmpeg=run)
            try:
                run.run()
            except media.Cancelled:
                job.check()
                raise
            finally:
                job.attach(None)

        inputs = media.input_args(src)
        maps: list[str] = []
        extra: list[str] = []
        if audio_out:
            target_codec, encode = AUDIO_CODECS.get(ext, ("", ["-c:a", "aac"]))
            maps = ["-map", "0:a:0"]
            copy_ok = info is not None and info.audio_codec == target_codec
            audio_args = ["-c:a", "copy"] if copy_ok else encode
            if cover is not None and ext in (".mp3", ".m4a", ".flac"):
                inputs += media.input_args(cover)
                maps += ["-map", "1:v:0"]
                extra += ["-c:v", "copy" if cover.suffix == ".jpg" else "mjpeg", "-disposition:v:0", "attached_pic"]
                if ext == ".mp3":
                    extra += ["-id3v2_version", "3"]
            args = inputs + maps + audio_args + extra + ["-map_metadata", "0", media.file_arg(dest)]
            try:
                attempt(args, "processing" if copy_ok else "converting")
            except media.ToolFailed as err:
                raise DownloadError(FAILED, f"The audio could not be converted: {err}", "ffmpeg")
            return

        maps = ["-map", "0:v:0?", "-map", "0:a?"]
        for i, sub in enumerate(subs):
            inputs += media.input_args(sub)
            maps += ["-map", f"{i + 1}:0"]
            lang = sub.name.split(".")[-2] if sub.name.count(".") >= 2 else "und"
            extra += [f"-metadata:s:s:{i}", f"language={streammodel.container_language(lang)}"]
        if subs:
            extra += ["-c:s", SUBTITLE_CODECS.get(ext, "copy")]
        cover_args: list[str] = []
        if cover is not None:
            idx = len(subs) + 1
            if ext == ".mkv":
                cover_args = ["-attach", media.file_arg(cover), "-metadata:s:t", "mimetype=image/"
                              + ("png" if cover.suffix == ".png" else "jpeg")]
            else:
                inputs += media.input_args(cover)
                maps += ["-map", f"{idx}:v:0"]
                cover_args = ["-disposition:v:1", "attached_pic"]
        movflags = ["-movflags", "+faststart"] if ext in (".mp4", ".mov") else []
        if codec is None:
            copy_args = (inputs + maps + ["-c:v", "copy", "-c:a", "copy"] + extra + cover_args + movflags
                         + [media.file_arg(dest)])
            try:
                attempt(copy_args, "processing")
                return
            except media.ToolFailed:
                pass  # the streams do not fit the container as they are: re-encode them
            codec_name = CONTAINER_FALLBACK.get(ext, ("H.264", ["-c:a", "aac"]))[0]
            codec = VIDEO_ENCODERS[codec_name]
        audio_args = CONTAINER_FALLBACK.get(ext, ("H.264", ["-c:a", "aac"]))[1]
        if info is not None and ext in (".mkv",):
            audio_args = ["-c:a", "copy"]
        video_args = list(codec[1])
        if cover is not None and ext != ".mkv":
            video_args = [a.replace("-c:v", "-c:v:0") if a == "-c:v" else a for a in video_args] + ["-c:v:1", "mjpeg"]
        args = inputs + maps + video_args + audio_args + extra + cover_args + movflags + [media.file_arg(dest)]
        try:
            attempt(args, "converting")
        except media.ToolFailed as err:
            raise DownloadError(FAILED, f"The video could not be converted to {ext[1:].upper()}: {err}", "ffmpeg")

    def _subtitle_bytes(self, job: Job, session, track) -> Optional[bytes]:
        """One subtitle track's bytes, or None (said in the log) when it cannot be fetched."""
        job.check()
        try:
            with session.open(track.url) as resp:
                return resp.read_whole(8 << 20, f"The subtitles at {track.url}")
        except NetError as err:
            job.check()  # a pause or cancel that ended the request is no failure of the subtitles
            log_line(self.emit, job.req.jobId, "log_subtitles_failed", "warn", lang=track.lang, message=str(err))
            return None

    def _fetch_subtitles(self, job: Job, session: Session, tracks, folder: Path) -> list[Path]:
        saved = []
        seen = set()
        for track in tracks:
            lang = pages.safe_filename(track.lang, "und").replace(".", "_").replace(" ", "_")
            if lang in seen:
                continue
            data = self._subtitle_bytes(job, session, track)
            if data is None:
                continue
            ext = pages.extension(track.url)
            if ext not in (".vtt", ".srt", ".ass", ".ssa", ".ttml"):
                ext = ".vtt" if data.lstrip(b"\xef\xbb\xbf").startswith(b"WEBVTT") else ".srt"
            path = unique_path(folder, f".sub-{hashlib.sha1(track.url.encode()).hexdigest()[:6]}.{lang}", ext,
                               exact=True)
            path.write_bytes(data)
            seen.add(lang)
            saved.append(path)
        return saved

    def _fetch_thumbnail(self, job: Job, session: Session, url: str, part: Path, has_video: bool) -> Optional[Path]:
        base = part.parent / (f".thumb-{hashlib.sha1(str(part).encode()).hexdigest()[:8]}")
        if url:
            try:
                with session.open(url) as resp:
                    data = resp.read_whole(16 << 20, f"The picture at {url}")
                path = store_image(data, base, job.children)
                if path is not None:
                    return path
            except NetError as err:
                job.check()
                log_line(self.emit, job.req.jobId, "log_thumbnail_failed", "warn", message=str(err))
        if has_video:
            try:
                dest = base.with_suffix(".jpg")
                media.extract_frame(part, dest, 1.0, children=job.children)
                return dest
            except (media.MissingTool, media.ToolFailed) as err:
                log_line(self.emit, job.req.jobId, "log_thumbnail_failed", "warn", message=str(err))
        return None


def _place_extras(job: Job, final: Path, out_dir: Path, extras: _Extras) -> tuple[list[str], str]:
    """The subtitle files and the cover the request keeps, moved beside the saved file under its name
    (a cover it does not keep is removed)."""
    saved_subs = []
    for path in extras.files:
        lang = path.name.split(".")[-2] if path.name.count(".") >= 2 else "und"
        saved_subs.append(str(media.place_numbered(path, out_dir, f"{final.stem}.{lang}", path.suffix)))
    thumb_path = ""
    cover = extras.cover
    if cover is not None:
        if job.req.saveThumbnail:
            thumb_path = str(media.place_numbered(cover, out_dir, final.stem, cover.suffix))
        else:
            _unlink_quietly(cover)
    return saved_subs, thumb_path


def refuse_disguised(part: Path, url: str) -> None:
    """A fetched "media file" that is a playlist or a page is refused, whatever its server called it."""
    with open(part, "rb") as f:
        what = disguised(f.read(4096))
    if what:
        _unlink_quietly(part)
        raise DownloadError(FAILED, disguised_message(url, what), "not-media")


def store_image(data: bytes, base: Path, children: Optional[media.Children] = None) -> Optional[Path]:
    """Writes image bytes as base.jpg or base.png (other formats converted to JPEG with ffmpeg, run among
    children when given)."""
    if data.startswith(b"\xff\xd8\xff"):
        path = base.with_suffix(".jpg")
    elif data.startswith(b"\x89PNG\r\n\x1a\n"):
        path = base.with_suffix(".png")
    else:
        raw = base.with_suffix(".img")
        raw.write_bytes(data)
        path = base.with_suffix(".jpg")
        try:
            media.extract_frame(raw, path, 0.0, children=children)
        except (media.MissingTool, media.ToolFailed):
            return None
        finally:
            _unlink_quietly(raw)
        return path
    tmp = path.with_suffix(path.suffix + ".tmp")
    tmp.write_bytes(data)
    os.replace(tmp, path)
    return path


def file_stem(name: str) -> str:
    """A chosen file name as a stem: known media extensions dropped, made safe for the file system."""
    name = name.strip()
    ext = pages.extension("x/" + name)
    if ext in pages.MEDIA_EXTENSIONS:
        name = name[: -len(ext)]
    return pages.safe_filename(name)


def _unlink_quietly(path: Path):
    try:
        os.unlink(path)
    except OSError:
        pass
