#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs, one file per input, from the
project's test data and the hand-made seeds in fuzz/seeds/.

    fuzz/make_seeds.py OUT_DIR

OUT_DIR/<target>/ is replaced for every target. The corpora's strings are
written as UTF-8; lone surrogates (which some rows hold on purpose) are
written as their three-byte forms, which are exactly the ill-formed input the
parsers must survive.
"""
import hashlib
import json
import pathlib
import shutil
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data" / "wpt"
HAND_MADE = ROOT / "fuzz" / "seeds"
SEPARATOR = "\x1e"  # fuzz_check.h: PART_SEPARATOR

TARGETS = [
    "url_fuzzer", "url_pattern_fuzzer", "window_state_fuzzer", "handoff_fuzzer",
    "unread_count_fuzzer", "json_string_fuzzer", "download_name_fuzzer", "shell_url_fuzzer",
]


def encode(text):
    return text.encode("utf-8", "surrogatepass")


def load(name):
    with open(DATA / name, encoding="utf-8") as stream:
        return [row for row in json.load(stream) if isinstance(row, dict)]


def url_seeds():
    for row in load("urltestdata.json"):
        yield row["input"]
        if isinstance(row.get("base"), str):
            yield row["input"] + SEPARATOR + row["base"]
    for row in load("toascii.json"):
        yield row["input"]
        yield "https://" + row["input"] + "/x"


def pattern_strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for member in value.values():
            if isinstance(member, str):
                yield member


def url_pattern_seeds():
    rows = load("urlpatterntestdata.json")
    for row in rows:
        pattern = row.get("pattern") or []
        inputs = [value for value in row.get("inputs") or [] if isinstance(value, str)]
        for source in pattern[:1]:
            for text in pattern_strings(source):
                yield text
                for url in inputs[:1]:
                    yield text + SEPARATOR + url
        for url in inputs:
            yield url


def url_seeds_for_shell():
    for row in load("urltestdata.json"):
        if row["input"].lower().lstrip().startswith("https:"):
            yield row["input"]


GENERATED = {
    "url_fuzzer": url_seeds,
    "url_pattern_fuzzer": url_pattern_seeds,
    "shell_url_fuzzer": url_seeds_for_shell,
    # The JSON literal carries URLs and labels: the URL corpus serves.
    "json_string_fuzzer": lambda: (row["input"] for row in load("urltestdata.json")),
    # Titles and download names take any text; some of the URL corpus's
    # strings, cut to their last path segment, make plausible file names.
    "download_name_fuzzer": lambda: ("\xff\x03" + row["input"].rsplit("/", 1)[-1]
                                     for row in load("urltestdata.json")),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    for target in TARGETS:
        folder = out / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        seeds = set()
        if target in GENERATED:
            seeds.update(encode(text) for text in GENERATED[target]())
        hand_made = HAND_MADE / target.removesuffix("_fuzzer")
        if hand_made.is_dir():
            seeds.update(path.read_bytes() for path in sorted(hand_made.iterdir()) if path.is_file())
        for seed in seeds:
            (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
