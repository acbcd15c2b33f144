"""A listing (a playlist, a channel) downloaded as one job: every entry, one after another, into a
folder named after it, each entry with a saved record of its own under the job's. A paused listing
continues in the same folder with the entries it has not finished; a cancelled one drops every
entry's partial download. An entry that fails is said in the job's log and the others go on."""

from __future__ import annotations

import os
from pathlib import Path
from typing import Callable

from . import pages
from .downloadjob import CANCELLED, FAILED, DownloadError, Job, Stop, log_line, unique_path
from .net import NetError, Session
from .records import Records
from .resolve import NotMedia, Resolved


class ListingJob:
    def __init__(self, emit: Callable[[str, dict], object], records: Records,
                 look: Callable[[Job, Session, str], Resolved], download_one: Callable[..., dict]):
        self.emit = emit
        self.records = records
        self.look = look  # an entry's address resolved, as the job's own (tried again, under the floor)
        self.download_one = download_one  # one entry, as the job's other downloads

    def run(self, job: Job, session: Session, res: Resolved, out_dir: Path) -> dict:
        """Every entry of a listing, one after another, into a folder named after it. A paused listing
        continues in the same folder with the entries it has not finished."""
        req = job.req
        list_key = f"{req.jobId}#listing"
        state = self.records.load(list_key)
        if state and state.get("url") == req.url and os.path.isdir(state.get("folder", "")):
            folder = Path(state["folder"])
        else:
            folder = unique_path(out_dir, pages.safe_filename(res.title, "playlist"), "")
            folder.mkdir(parents=True, exist_ok=True)
            state = {"jobId": list_key, "url": req.url, "folder": str(folder), "done": []}
            self.records.save(list_key, state)
        entries = list(res.entries)
        count = len(entries)
        finished = set(state.get("done") or [])
        expanded = set()
        try:
            index = -1
            while index + 1 < len(entries):
                index += 1
                entry = entries[index]
                job.check()
                if entry.url in finished:
                    continue
                try:
                    sub = self.look(job, session, entry.url)
                    if sub.is_listing:
                        # A playlist inside the listing: its media take its place (each address once).
                        if entry.url not in expanded:
                            expanded.add(entry.url)
                            known = {e.url for e in entries}
                            entries[index + 1:index + 1] = [e for e in sub.entries if e.url not in known]
                            count = len(entries)
                        continue
                    sub.title = entry.title or sub.title
                    self.download_one(job, session, sub, folder, "", progress_span=(index, count),
                                      playlist=res.title, state_key=f"{req.jobId}#{index}")
                    finished.add(entry.url)
                    state["done"] = sorted(finished)
                    self.records.save(list_key, state)
                except (NetError, NotMedia) as err:
                    job.check()  # a pause or cancel that broke the entry ends the listing, it failed nothing
                    log_line(self.emit, req.jobId, "log_download_failed", "err", message=f"{entry.title}: {err}")
                except DownloadError as err:
                    if err.code == CANCELLED:
                        raise
                    job.check()
                    log_line(self.emit, req.jobId, "log_download_failed", "err", message=f"{entry.title}: {err}")
        except (Stop, DownloadError) as stop:
            cancelled = isinstance(stop, Stop) and str(stop) == "cancel" or \
                (isinstance(stop, DownloadError) and stop.code == CANCELLED and stop.detail != "paused")
            if cancelled:
                for index in range(count):
                    key = f"{req.jobId}#{index}"
                    self.records.discard(key, self.records.load(key))
                self.records.forget(list_key)
            raise
        if not finished:
            self.records.forget(list_key)
            raise DownloadError(FAILED, f"None of the {count} media of {res.title} could be downloaded.")
        self.records.forget(list_key)
        self.emit("job.state", {"jobId": req.jobId, "state": "done", "filename": str(folder)})
        return {"jobId": req.jobId, "path": str(folder), "title": res.title}
