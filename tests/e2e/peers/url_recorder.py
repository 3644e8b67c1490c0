#!/usr/bin/python3
"""The default handler for web, mail and telephone URLs in the test desktop.

Its .desktop entry runs it with `%u`; it appends what it was given to a
JSON-lines log, one object per launch: {"argv": ["https://other.test/x"]}.
The URL arrives as the launcher passed it, so a test can compare it byte for
byte with what the program handed over.

Usage: url_recorder.py LOG [URL...]
"""

import json
import os
import sys


def main():
    log_path, arguments = sys.argv[1], sys.argv[2:]
    # Bytes that are not UTF-8 are kept visible as escapes rather than lost.
    argv = [os.fsencode(a).decode("utf-8", "backslashreplace") for a in arguments]
    line = json.dumps({"argv": argv}, ensure_ascii=False) + "\n"
    # One write of a short line in append mode: concurrent launches do not
    # interleave within a line.
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
