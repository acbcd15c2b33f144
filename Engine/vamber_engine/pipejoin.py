"""The join while a stream is fetched: each track's segment files written in order into a named pipe
that ffmpeg reads."""

from __future__ import annotations

import fcntl
import os
import shutil
import tempfile
import threading
from pathlib import Path

from . import logs, media
from .fetcher import Fetcher
from .streamplan import Track

THREAD_QUEUE = 4096  # packets ffmpeg queues per piped input
PIPE_BUFFER = 1 << 20  # bytes a pipe holds (Linux), so a feeder rarely waits on ffmpeg
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def can_pipe(track: Track) -> bool:
    """Whether the track can be joined while it is fetched: segments that read as one stream when
    written one after another (MPEG-TS, or fMP4 after its initialization part), not encrypted."""
    items = track.items
    if any(s.key is not None for _, s in items):
        return False
    return track.segments.init is not None or len(track.segments.segments) > 1


class PipeJoin:
    """Joins tracks while they are being fetched: each track's segment files are written, in order and
    as soon as each is complete, into a named pipe that ffmpeg reads. `output_args` are ffmpeg's
    arguments after the inputs (maps, codecs); it writes under a name of its own attempt, put at `out`
    when the join is whole."""

    def __init__(self, fetcher: Fetcher, tracks: list[Track], output_args: list[str], out: Path, duration: float):
        self.fetcher = fetcher
        self.tracks = tracks
        self.out = out
        self._attempt = media.attempt_path(out)
        # The pipes live in a private temporary folder: the output folder may not hold pipes (FAT).
        self._pipe_dir = Path(tempfile.mkdtemp(prefix="vamber-join-"))
        self.pipes = [self._pipe_dir / f"{t.name}.pipe" for t in tracks]
        inputs: list[str] = []
        for pipe in self.pipes:
            # A deep queue per input: with the default one, two inputs read in turn wait on each other
            # and the join falls far behind the fetch (minutes for a long film).
            inputs += media.untrusted_input() + ["-thread_queue_size", str(THREAD_QUEUE), "-i", media.file_arg(pipe)]
        self.run = media.FfmpegRun(inputs + output_args + [media.file_arg(self._attempt)], duration)
        self._stop = threading.Event()  # stop() was called: a pause, a cancel or a failed fetch
        self._released = threading.Event()
        self._error: list[BaseException] = []
        self._threads: list[threading.Thread] = []

    def start(self) -> None:
        """Raises OSError when the pipes cannot be made (the caller joins afterwards instead)."""
        try:
            for pipe in self.pipes:
                os.mkfifo(pipe, 0o600)
        except OSError:
            shutil.rmtree(self._pipe_dir, ignore_errors=True)
            raise
        self._threads.append(logs.spawn(self._join, name="join"))
        for track, pipe in zip(self.tracks, self.pipes):
            self._threads.append(logs.spawn(self._feed, track, pipe, name="join-feed"))

    def _join(self) -> None:
        try:
            self.run.run()
        except BaseException as err:  # kept for finish(); the feeders are let go
            self._error.append(err)
            self._release()

    def _feed(self, track: Track, pipe: Path) -> None:
        try:
            with open(pipe, "wb") as out:
                try:
                    fcntl.fcntl(out.fileno(), F_SETPIPE_SZ, PIPE_BUFFER)
                except OSError:
                    pass  # the system's own size then
                for index, _ in track.items:
                    path = self.fetcher.path(track, index)
                    with self.fetcher.landed:
                        self.fetcher.landed.wait_for(lambda: path.exists() or self._released.is_set())
                    if self._released.is_set():
                        return
                    with open(path, "rb") as f:
                        while chunk := f.read(1 << 20):
                            out.write(chunk)
        except (BrokenPipeError, OSError):
            # ffmpeg stopped reading: its own exit says why (finish()); this is no cancellation.
            return

    def stop(self) -> None:
        """Ends the join early (a pause, a failed fetch): ffmpeg is stopped, blocked feeders freed."""
        self._stop.set()
        self.run.stop()
        self._release()

    def _release(self) -> None:
        """Frees feeders waiting for a segment or for ffmpeg to open their pipe."""
        if self._released.is_set():
            return
        self._released.set()
        with self.fetcher.landed:
            self.fetcher.landed.notify_all()
        for pipe in self.pipes:  # a feeder still waiting for ffmpeg to open its pipe
            try:
                fd = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
                os.close(fd)
            except OSError:
                pass

    def finish(self) -> None:
        """Waits for the join to end and puts the file in place; raises what ffmpeg met: media.Cancelled
        only after stop(), ToolFailed with ffmpeg's own words when it failed by itself."""
        for thread in self._threads:
            thread.join()
        shutil.rmtree(self._pipe_dir, ignore_errors=True)
        try:
            if self._stop.is_set():
                raise media.Cancelled()
            if self._error:
                raise self._error[0]
            os.replace(self._attempt, self.out)
        finally:
            self._attempt.unlink(missing_ok=True)
