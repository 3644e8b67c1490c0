"""Reading the JSON-lines logs that the peers and recorders append to."""

import json
from pathlib import Path

from .wait import wait_until


class JsonLinesLog:
    """A log of one JSON object per line, written by another process.

    A line that is not complete yet (no final line feed) is not read, so a
    reader never sees half an entry.
    """

    def __init__(self, path):
        self.path = Path(path)
        self._mark = 0

    def entries(self):
        try:
            data = self.path.read_bytes()
        except FileNotFoundError:
            return []
        complete = data[: data.rfind(b"\n") + 1]
        return [json.loads(line) for line in complete.splitlines() if line.strip()]

    def mark(self):
        """Remembers how many entries exist now; `new_entries` and
        `wait_for` then look only at entries written after this point."""
        self._mark = len(self.entries())

    def new_entries(self, predicate=lambda entry: True):
        return [e for e in self.entries()[self._mark :] if predicate(e)]

    def wait_for(self, predicate=lambda entry: True, timeout=10.0, what=None):
        """Waits for an entry after the mark for which `predicate` is true,
        and returns the first such entry."""

        def find():
            for entry in self.new_entries():
                if predicate(entry):
                    return entry
            return None

        return wait_until(find, timeout, what=what or f"an entry in {self.path.name}")

    def wait_count(self, count, predicate=lambda entry: True, timeout=10.0, what=None):
        """Waits until at least `count` matching entries exist after the mark,
        and returns them all."""

        def enough():
            found = self.new_entries(predicate)
            return found if len(found) >= count else None

        return wait_until(enough, timeout, what=what or f"{count} entries in {self.path.name}")
