"""Opening a CASC client with a large listfile CSV, against reading the same
CSV into two Python dicts, measured in the same process.

The CSV holds --lines lines (2,000,000 by default) of mixed-case paths with
"/" separators, as the public listfiles have them. The measured side opens a
FileSystem over a tiny CASC storage with that CSV (which loads it into the
path and id maps) and closes it; the baseline does what a user would write to
get the same two maps without ostrel: read the file, split each line at its
first ";", and fill an id-to-path dict and a dict from the lower-case,
backslashed path to the id. Both start from the file on disk (in the page
cache after the first round) and end with their maps freed. Before timing,
the opened client must resolve a sample of paths by id and ids by path as
the baseline's dicts do.

    python bench/listfile_bench.py [--lines 2000000] [--repeat 7]
"""

import argparse
import os
import random
import sys
import tempfile

import ostrel  # noqa: E402
from bench_timing import interleaved_medians  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
from casc_fixture import build_storage  # noqa: E402

from ostrel import FileDataID, FileKey  # noqa: E402
from ostrel.fs import FileSystem, FileSystemSettings  # noqa: E402

WORDS = ["World", "Maps", "Azeroth", "Textures", "Creature", "Interface", "Icons", "Spells", "Sound", "Item",
         "Character", "Dungeons", "Expansion", "Tileset", "Doodads", "Environment"]


def make_csv(path, lines, rng):
    with open(path, "w", newline="\n") as f:
        for i in range(lines):
            parts = [rng.choice(WORDS) for _ in range(rng.randint(2, 5))]
            f.write(f"{100 + i};{'/'.join(parts)}/{rng.choice(WORDS)}_{i:07d}.BLP\n")


def python_maps(path):
    by_id, by_path = {}, {}
    with open(path, "rb") as f:
        for line in f:
            fdid, _, name = line.rstrip(b"\r\n").partition(b";")
            value = int(fdid)
            by_id[value] = name
            by_path[name.lower().replace(b"/", b"\\")] = value
    return by_id, by_path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int, default=2_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as tmp:
        client = os.path.join(tmp, "casc")
        build_storage(client, [(1, b"", b"a client file")])
        csv = os.path.join(tmp, "listfile.csv")
        make_csv(csv, args.lines, rng)
        settings = FileSystemSettings(client, ostrel.versions.shadowlands, listfile_csv=csv)

        def measured():
            FileSystem.open(settings).close()

        # The check: the client's maps answer as the dicts do.
        by_id, by_path = python_maps(csv)
        with FileSystem.open(settings) as fs:
            for fdid in rng.sample(sorted(by_id), 1000):
                path = by_id[fdid]
                key = fs.resolve(FileKey(FileDataID(fdid)))
                assert os.fsencode(key.path) == path.lower().replace(b"/", b"\\"), (fdid, key.path, path)
                assert fs.resolve(FileKey(os.fsdecode(path))).fdid == FileDataID(fdid)
        del by_id, by_path

        t_ostrel, t_python, low, high = interleaved_medians(args.repeat, measured, lambda: python_maps(csv))
        print(f"listfile of {args.lines:,} lines: ostrel open {t_ostrel * 1e3:.0f} ms, "
              f"python dicts {t_python * 1e3:.0f} ms")
        print(f"ratio ostrel / python: {t_ostrel / t_python:.2f} (pairs {1 / high:.2f} to {1 / low:.2f})")


if __name__ == "__main__":
    main()
