"""The stream stage of a download: a job's adaptive stream (HLS or DASH), from its manifest to one joined
file. The renditions the request asks for are planned (see streamplan), fetched segment by segment into
a parts folder that a pause keeps (see fetcher), and joined into one file there: while they are fetched
when their segments allow it (see pipejoin), else from the fetched files afterwards, and a stream in
several runs in one pass (see partjoin). The join copies the streams as they are, except a run unlike the
rest of the programme, which is made like it first (runrewrite re-encodes one whose codec differs). Every
join writes a file of its own attempt, put in place only when whole. The joined file is then checked: it
lasts what the playlist says, and holds the picture and the sound the stream offered. A join that fails
because of the segments gives up the parts, since a retry would meet the same ones; one that fails for
want of disk space keeps them, so that Retry joins them without fetching them again."""

from __future__ import annotations

import functools
import hashlib
import os
import shutil
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

from . import earlyjoin, logs, manifests, media, partjoin, pipejoin, streammodel, streamplan, subtitlejoin, timedtext
from .downloadjob import (FAILED, UNAVAILABLE, VIDEO_CONTAINERS, DownloadError, Fetched, Job, human_size,
                          log_line, unique_path)
from .fetcher import Fetcher, PartBusy, Stopped, track_input
from .floor import FLOOR_SECONDS, Floor, floor_message, guarded
from .net import NetError, Session
from .records import Records
from .transfer import Progress, lost_message, span_emit

logger = logs.get(__name__)
DISK_FULL = "io"  # the detail of a failure that keeps what was fetched, as a full disk's does


@dataclass
class Joining:
    """How the fetched picture and sound become one file: ffmpeg's maps and stream languages, and the
    file they go to (the chosen video container, or Matroska)."""
    maps: list[str]
    meta: list[str]
    joined: Path

    @staticmethod
    def movflags(path: Path) -> list[str]:
        return ["-movflags", "+faststart"] if path.suffix in (".mp4", ".mov") else []

    def args(self, path: Path) -> list[str]:
        """ffmpeg's output arguments for a join into path, but the path."""
        return self.maps + ["-c", "copy"] + self.meta + self.movflags(path)


class Stream:
    def __init__(self, emit: Callable[[str, dict], object], records: Records,
                 retrying: Callable[[Job, Callable[[], object]], object], language: Callable[[], str],
                 transcript_language: Callable[[], Optional[str]], floor_seconds: float = FLOOR_SECONDS):
        self.emit = emit
        self.records = records
        self.retrying = retrying
        self.language = language  # the interface language: audio in it is preferred
        self.transcript_language = transcript_language
        self.floor_seconds = floor_seconds

    def fetch(self, job: Job, session: Session, url: str, out_dir: Path, stem: str, key: str,
              progress_span) -> Fetched:
        """The renditions the request asks for, fetched and joined into one file in a parts folder of
        out_dir, with the subtitle files and the file as ffprobe read it (None when the checks did not
        read it)."""
        req = job.req
        manifest, plan = self._plan(job, session, url)
        job.check()
        folder = self._parts_folder(job, url, plan, out_dir, stem, key)
        fetcher = Fetcher(session, plan, folder, None, lambda: job.stop_reason is not None, job.track,
                                   job.untrack)
        fetcher.children = job.children
        progress = self._progress(job, fetcher, plan, manifest.kind, progress_span)
        tracks = [t for t in (plan.video, plan.audio) if t is not None]
        joining = _joining(plan, tracks, req.container, req.wants_audio_only, folder)
        runs = plan.parts()  # several: an ad break with other streams, or DASH Periods, joined by partjoin
        try:
            early = _start_early(job, fetcher, tracks, runs)
        except DownloadError:
            self.records.discard(key, self.records.load(key))  # nothing of it can be used
            raise
        piped = _start_piped(job, fetcher, tracks, joining, runs)
        _fetch_all(job, fetcher, progress, piped, early, url, self.retrying, self.floor_seconds)

        self.emit("job.state", {"jobId": req.jobId, "state": "processing"})
        try:
            joined, starts = _join(job, fetcher, tracks, joining, runs, piped, early)
            job.check()
            # One probe for the checks and what follows.
            probe = functools.cache(lambda: probe_joined(joined, job.children))
            check_length(probe, tracks)
            check_kinds(probe, plan, req.wants_audio_only)
        except DownloadError as err:
            if err.code == FAILED and err.detail != DISK_FULL:
                # Every segment is in and the join failed: a retry would meet the same segments, so
                # they are not kept for it (a pause, a cancel, a missing ffmpeg or a full disk keeps them).
                self.records.discard(key, self.records.load(key))
            raise
        probed = probe() if probe.cache_info().currsize else None
        return Fetched(joined, joined.suffix, self._subtitles(req.jobId, fetcher, plan, starts), probed, folder)

    def _plan(self, job: Job, session: Session, url: str):
        """The stream's manifest, and the renditions of it the request asks for."""
        req = job.req
        try:
            media.require("ffmpeg")
        except media.MissingTool as err:
            raise DownloadError(UNAVAILABLE, str(err), "ffmpeg")

        def load():
            manifest = manifests.load(session, url)
            return manifest, streamplan.plan(session, manifest, req.quality, req.wants_audio_only, self.language(),
                                           req.subtitleMode != "off" or bool(self.transcript_language()))
        try:
            # Tried again by the usual rule, and a playlist that crawls is cut at the floor.
            manifest, plan = self.retrying(job, lambda: guarded(session, load, self.floor_seconds))
        except (streammodel.ManifestError, streamplan.StreamError) as err:
            raise DownloadError(FAILED, str(err), err.detail)
        job.check()  # subtitles a pause or cancel cut off are not said to have failed
        for note in plan.notes:
            log_line(self.emit, req.jobId, "log_subtitles_failed", "warn", lang=note[0], message=note[1])
        return manifest, plan

    def _parts_folder(self, job: Job, url: str, plan, out_dir: Path, stem: str, key: str) -> Path:
        """The folder of a paused fetch of the same plan, or a new one."""
        state = self.records.load(key)
        if (state and state.get("mediaUrl") == url and state.get("plan") == plan.key()
                and os.path.isdir(state.get("partPath", ""))):
            # What an engine killed while joining was writing (its ffmpeg died with it) is of no use.
            media.clear_attempts(state["partPath"])
            return Path(state["partPath"])
        if state:
            self.records.discard(key, state)
        folder = unique_path(out_dir, f"{stem}.{hashlib.sha1(key.encode()).hexdigest()[:6]}", ".parts",
                             exact=True)
        folder.mkdir()
        self.records.save(key, {"jobId": key, "url": job.req.url, "mediaUrl": url, "partPath": str(folder),
                                "plan": plan.key()})
        return folder

    def _progress(self, job: Job, fetcher, plan, protocol: str, progress_span) -> Progress:
        """The fetch's progress, counting from the segments a paused fetch left."""
        have, count = fetcher.existing()
        if have:
            log_line(self.emit, job.req.jobId, "log_download_resumed", "info", done=human_size(have))
        progress = Progress(span_emit(self.emit, progress_span), job.req.jobId, protocol, have, 0)
        progress.fragment, progress.fragment_count = count, sum(len(t.fetched) for t in plan.tracks)
        progress.total = max(fetcher.total_estimate(), have)
        fetcher.progress = progress
        return progress

    def _subtitles(self, job_id: str, fetcher, plan, starts: Optional[list[float]] = None) -> list[Path]:
        """The fetched subtitle tracks as files, timed by where each run starts in the joined file
        (None: in one run); one that cannot be read is left out with a note."""
        out = []
        for track in plan.subtitles:
            if track.name in fetcher.dropped:
                log_line(self.emit, job_id, "log_subtitles_failed", "warn", lang=track.rendition.language or "und",
                         message=fetcher.dropped[track.name])
                continue
            try:
                out.append(subtitlejoin.join_subtitles(fetcher, track, starts))
            except (timedtext.Unreadable, OSError, UnicodeError) as err:
                log_line(self.emit, job_id, "log_subtitles_failed", "warn", lang=track.rendition.language or "und",
                         message=f"they cannot be converted: {err}")
        return out


def _joining(plan, tracks, container: str, audio_only: bool, folder: Path) -> Joining:
    """How the tracks are joined: picture and sound copied as they are, with their languages."""
    maps: list[str] = []
    meta: list[str] = []
    if plan.video is not None:
        maps += ["-map", "0:v:0?"]
        if plan.audio is None:
            maps += ["-map", "0:a:0?"]  # the sound comes inside the variant
            if plan.own_audio_language:
                meta += ["-metadata:s:a:0",
                         f"language={streammodel.container_language(plan.own_audio_language)}"]
    if plan.audio is not None:
        maps += ["-map", f"{len(tracks) - 1}:a:0"]
        if plan.audio.rendition.language:
            meta += ["-metadata:s:a:0",
                     f"language={streammodel.container_language(plan.audio.rendition.language)}"]
    # Straight into the chosen video container when it can hold the streams as they are (one
    # remux instead of two); Matroska, which holds anything, otherwise or when that fails.
    ext = VIDEO_CONTAINERS.get(container, ".mkv") if plan.video is not None and not audio_only else ".mkv"
    return Joining(maps, meta, folder / f"joined{ext}")


def _start_piped(job: Job, fetcher, tracks, joining: Joining, runs: int) -> Optional[pipejoin.PipeJoin]:
    """A join while the segments are fetched, when they allow it; None: the fetched files are joined."""
    if runs != 1 or not all(pipejoin.can_pipe(t) for t in tracks):
        return None
    piped = pipejoin.PipeJoin(fetcher, tracks, joining.args(joining.joined), joining.joined,
                              tracks[0].segments.duration)
    try:
        piped.start()
        job.attach(ffmpeg=piped.run)
    except OSError as err:
        logger.warning(f"cannot join while fetching ({err}); joining afterwards")
        return None
    return piped


def _start_early(job: Job, fetcher, tracks, runs: int) -> Optional[earlyjoin.Early]:
    """For a stream in runs, what its join can do while the segments are fetched, started. Raises
    DownloadError when its renditions cannot be put together, before anything is fetched."""
    if runs < 2:
        return None
    try:
        early = earlyjoin.Early(fetcher, tracks)
    except streamplan.StreamError as err:
        raise DownloadError(FAILED, str(err), err.detail)
    job.attach(ffmpeg=early.batch)
    early.start()
    return early


def _fetch_all(job: Job, fetcher, progress: Progress, piped: Optional[pipejoin.PipeJoin],
               early: Optional[earlyjoin.Early], url: str, retrying, floor_seconds: float) -> None:
    """Every segment, or the job's failure (a join under way, or what was begun of it, is ended with
    it). A part that meets a passing fault ends the fetch, which the job's rule tries again (the job
    waits without its slot); segments that crawl below the floor end it for good. What came stays."""
    try:
        try:
            with progress:
                retrying(job, lambda: _fetch_once(job, fetcher, progress, url, floor_seconds))
        except PartBusy as err:  # the rule's tries are spent
            job.check()
            raise DownloadError(FAILED, str(err), "segment") from err
    except BaseException:
        if piped is not None:
            piped.stop()
            try:
                piped.finish()
            except (media.Cancelled, media.ToolFailed, media.MissingTool):
                pass
            job.attach(None)
        if early is not None:
            early.stop()
            early.finish()
            job.attach(None)
        raise
    job.check()
    progress.total = progress.downloaded
    progress.send()


def _fetch_once(job: Job, fetcher, progress: Progress, url: str, floor_seconds: float) -> None:
    """One run of the fetch under the floor; PartBusy (with the bytes this run brought) when a part met a
    passing fault."""
    floor = Floor(lambda: progress.downloaded, fetcher.cut, floor_seconds, job.give_way)
    before = progress.downloaded
    fetcher.again()
    try:
        with floor:
            fetcher.run()
    except PartBusy as err:
        job.check()
        if floor.tripped:
            raise _fetch_failure(err, floor, progress, url) from err
        err.received = max(0, progress.downloaded - before)
        raise
    except (Stopped, streamplan.StreamError, NetError) as err:
        job.check()
        raise _fetch_failure(err, floor, progress, url) from err


def _fetch_failure(err: Exception, floor: Floor, progress: Progress, url: str) -> DownloadError:
    if floor.tripped:
        crawled = NetError(floor_message(floor.seconds))
        return DownloadError(FAILED, lost_message(url, progress.downloaded, 0, crawled), "slow")
    if isinstance(err, streamplan.StreamError):
        return DownloadError(FAILED, str(err), err.detail)
    if isinstance(err, NetError):
        return DownloadError(FAILED, str(err), err.kind)
    return DownloadError(FAILED, "The download stopped.", "network")


def _join(job: Job, fetcher, tracks, joining: Joining, runs: int, piped: Optional[pipejoin.PipeJoin],
          early: Optional[earlyjoin.Early]) -> tuple[Path, Optional[list[float]]]:
    """The joined file, and where each run starts in it when there are several."""
    try:
        if piped is not None:
            try:
                piped.finish()
                return joining.joined, None
            except media.Cancelled:
                job.check()  # only the user's pause or cancel is one; anything else joins from the files
                logger.warning("joining while fetching stopped; joining the fetched files instead")
            except media.DiskFull:
                raise
            except media.ToolFailed as err:
                logger.warning(f"joining while fetching failed ({err}); joining the fetched files instead")
            finally:
                job.attach(None)
        if runs > 1:
            return join_runs(job, fetcher, tracks, joining.joined, joining.meta + joining.movflags(joining.joined),
                             early)
        return _join_files(job, fetcher, tracks, joining), None
    except (media.DiskFull, OSError) as err:
        if not media.is_disk_full(err):
            raise
        raise _disk_full(fetcher, tracks, err) from err


def _disk_full(fetcher, tracks, err: BaseException) -> DownloadError:
    """The join's failure for want of space, said first, with about how much more the join needs: it
    writes about as much as the segments it reads."""
    needs = 0
    for track in tracks:
        for index, _ in track.items:
            try:
                needs += fetcher.path(track, index).stat().st_size
            except OSError:
                pass
    where = fetcher.folder.parent
    try:
        more = needs - shutil.disk_usage(where).free
    except OSError:
        more = needs
    how_much = f"about {human_size(more)} more free space" if more > 0 else f"about {human_size(needs)} of free space"
    return DownloadError(FAILED, f"The disk is full: joining the stream needs {how_much} in {where}. Its parts are "
                                 f"kept, so Retry joins them without fetching them again ({err}).", DISK_FULL)


def _join_files(job: Job, fetcher, tracks, joining: Joining) -> Path:
    """The fetched files of a stream in one run joined; into Matroska when the chosen container
    refuses them."""
    inputs: list[str] = []
    for track in tracks:
        inputs += track_input(fetcher, track)
    tries = [joining.joined]
    if joining.joined.suffix != ".mkv":
        tries.append(joining.joined.with_name("joined.mkv"))
    for n, joined in enumerate(tries, 1):
        try:
            media.write_whole(joined, lambda path: _run(job, media.FfmpegRun(
                inputs + joining.args(joined) + [media.file_arg(path)], tracks[0].segments.duration)))
            return joined
        except media.Cancelled:
            job.check()
            raise
        except media.DiskFull:
            raise
        except media.ToolFailed as err:
            if n == len(tries):
                raise DownloadError(FAILED, f"The stream's parts could not be joined: {err}", "ffmpeg")
    raise DownloadError(FAILED, "The stream's parts could not be joined.", "ffmpeg")


def _run(job: Job, run: media.FfmpegRun) -> None:
    """One ffmpeg pass that a pause or a cancel of the job stops."""
    job.attach(ffmpeg=run)
    try:
        run.run()
    finally:
        job.attach(None)


def join_runs(job: Job, fetcher, tracks, joined: Path, out_args: list[str],
              early: Optional[earlyjoin.Early] = None) -> tuple[Path, list[float]]:
    """A stream in several runs joined in one pass (see partjoin), with what was done while its
    segments were fetched; into Matroska when the chosen container refuses the result. Returns the
    file and where each run starts in it."""
    if early is not None:
        early.finish()
        job.attach(None)
    mkv = joined.with_name("joined.mkv")
    tries = [(joined, out_args)]
    if joined != mkv:
        tries.append((mkv, [a for a in out_args if a not in ("-movflags", "+faststart")]))
    for n, (path, args) in enumerate(tries, 1):
        try:
            return path, partjoin.join(fetcher, tracks, path, args, lambda run: job.attach(ffmpeg=run),
                                       (early.slots, early.runs) if early is not None else None)
        except media.Cancelled:
            job.check()
            raise
        except streamplan.StreamError as err:
            job.check()
            raise DownloadError(FAILED, str(err), err.detail)
        except media.MissingTool as err:
            raise DownloadError(UNAVAILABLE, str(err), "ffmpeg")
        except media.DiskFull:
            job.check()
            raise
        except media.ToolFailed as err:
            job.check()
            if n == len(tries):
                raise DownloadError(FAILED, f"The stream's parts could not be joined: {err}", "ffmpeg")
    raise DownloadError(FAILED, "The stream's parts could not be joined.", "ffmpeg")


def probe_joined(joined: Path, children: Optional[media.Children] = None):
    try:
        return media.probe(joined, timeout=60, children=children)
    except media.MissingTool as err:
        raise DownloadError(UNAVAILABLE, str(err), "ffmpeg")
    except media.ToolFailed as err:
        raise DownloadError(FAILED, f"The joined stream cannot be read: {err}", "ffmpeg")


def check_length(probe: Callable[[], media.ProbeResult], tracks) -> None:
    """Fails unless the joined file lasts what the playlist says, give or take one segment (and
    its gaps, which may or may not leave a hole in the file's time)."""
    track = max(tracks, key=lambda t: t.segments.duration)
    if track.segments.duration <= 0:
        return  # a playlist that tells no length: nothing to compare with
    whole, expected = track.segments.duration, track.expected
    slack = max((s.duration for s in track.segments.segments), default=0.0) + 0.05
    got = probe().duration
    if got < expected - slack:
        runs = _runs_of(track)
        parts = f"; the stream comes in {len(runs)} parts: " + ", ".join(
            f"{start:.0f}–{start + length:.0f} s" for start, length in runs) if len(runs) > 1 else ""
        raise DownloadError(FAILED, f"The joined file lasts {got:.1f} s where the stream lasts {expected:.1f} s: "
                                    f"{expected - got:.1f} s of it are missing{parts}.", "incomplete")
    if got > whole + slack:
        raise DownloadError(FAILED, f"The joined file lasts {got:.1f} s, more than the {whole:.1f} s the stream "
                                    "lasts: it holds something the stream does not name.", "incomplete")


def check_kinds(probe: Callable[[], media.ProbeResult], plan, audio_only: bool) -> None:
    """Fails unless the joined file holds the picture and the sound the stream said it would give it."""
    wanted = {"picture": not audio_only and plan.video is not None
              and streammodel.promises_picture(plan.video.rendition),
              "sound": audio_only or plan.audio is not None}
    if not any(wanted.values()):
        return
    info = probe()
    held = {"picture": info.has_video, "sound": info.has_audio}
    missing = next((kind for kind, want in wanted.items() if want and not held[kind]), None)
    if missing is not None:
        raise DownloadError(FAILED, f"The joined file holds no {missing}, though the stream offers one.",
                            "incomplete")


def _runs_of(track) -> list[tuple[float, float]]:
    """(start, length) of each run of a stream's track, in the playlist's time."""
    out: list[tuple[float, float]] = []
    at, part = 0.0, None
    for segment in track.segments.segments:
        if segment.part != part:
            out.append((at, 0.0))
            part = segment.part
        out[-1] = (out[-1][0], out[-1][1] + segment.duration)
        at += segment.duration
    return out
