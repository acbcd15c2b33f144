"""The saved record of each partial download: what a later "download.start" of the same job needs to
resume it (address, partial file or parts folder, validators), also after the engine was restarted.

A record is a small JSON file in the downloads' support folder, named after its job id (a listing's
entries and the listing itself have ids of their own under it). Removing a record removes what it
names, but only a path with one of our partial names (".part", ".parts")."""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import time
from pathlib import Path
from typing import Callable, Optional


class Records:
    def __init__(self, state_dir: str | Path, log: Callable[[str], None]):
        self.state_dir = Path(state_dir)
        self.state_dir.mkdir(parents=True, exist_ok=True)
        self.log = log
        self.prune()

    def prune(self):
        """Forgets kept downloads whose partial file is gone (removed by hand, or a cleaned folder)."""
        for path in self.state_dir.glob("*.json"):
            try:
                state = json.loads(path.read_text("utf-8"))
                part = state.get("partPath") or state.get("folder")
            except (OSError, ValueError, AttributeError):
                part = None
            if not part or not os.path.exists(part):
                try:
                    path.unlink()
                except OSError:
                    pass

    def all(self) -> list[tuple[Path, dict]]:
        out = []
        for path in self.state_dir.glob("*.json"):
            try:
                state = json.loads(path.read_text("utf-8"))
            except (OSError, ValueError):
                continue
            if isinstance(state, dict) and isinstance(state.get("jobId"), str) and state["jobId"]:
                out.append((path, state))
        return out

    def path(self, job_id: str) -> Path:
        return self.state_dir / (hashlib.sha256(job_id.encode("utf-8")).hexdigest()[:32] + ".json")

    def load(self, job_id: str) -> Optional[dict]:
        try:
            data = json.loads(self.path(job_id).read_text("utf-8"))
        except (OSError, ValueError):
            return None
        return data if isinstance(data, dict) and data.get("jobId") == job_id else None

    def save(self, job_id: str, state: dict):
        state["savedAt"] = time.time()
        path = self.path(job_id)
        tmp = path.with_suffix(".tmp")
        tmp.write_text(json.dumps(state), "utf-8")
        os.replace(tmp, path)

    def discard(self, job_id: str, state: Optional[dict]):
        self.discard_record(self.path(job_id), state)

    def discard_record(self, record: Path, state: Optional[dict]):
        """Removes the partial file or parts folder a record names, then the record. A listing's folder
        holds finished files and stays; a path that is not one of our partial names is never removed."""
        part = state.get("partPath") if state else None
        if isinstance(part, str) and part and partial_name(part):
            if os.path.isdir(part) and not os.path.islink(part):
                shutil.rmtree(part, ignore_errors=True)
            else:
                try:
                    os.unlink(part)
                except FileNotFoundError:
                    pass
                except OSError as err:
                    self.log(f"could not remove {part}: {err}")
        try:
            record.unlink()
        except FileNotFoundError:
            pass

    def forget(self, key: str):
        """Removes the record alone (what it named has become a finished file, or a folder that stays)."""
        try:
            self.path(key).unlink()
        except FileNotFoundError:
            pass


def changed_before(record: Path, state: dict, moment: float) -> bool:
    """Whether a kept download last changed before moment (its record's stamp, else the record file's
    time); a tie counts as after."""
    stamp = state.get("savedAt")
    if not isinstance(stamp, (int, float)) or isinstance(stamp, bool):
        try:
            stamp = record.stat().st_mtime
        except OSError:
            return False
    return stamp < moment


def partial_name(path: str) -> bool:
    """Whether a path has the name of a partial file or parts folder this engine makes."""
    name = os.path.basename(path.rstrip("/"))
    return name.endswith(".part") or name.endswith(".parts")

