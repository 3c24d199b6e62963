"""Python-side cost of the client-database tables, against baselines measured in the same run.

(1) import: `import ostrel` timed inside a fresh process, and a whole
    `python -c "import ostrel"` (interpreter teardown included), each against
    `python -c pass`; the three kinds of process take turns, --processes
    rounds, medians (the range of the rounds beside them).
    Targets: in-process import <= 15 x, whole process <= 25 x.
(2) records of a 100,000-record MapTheWarWithin: `for r in t.records:
    s += r.id` and `t.records[i].id = i`, against the same loops over a list
    of 100,000 objects with __slots__. Target: <= 8 x each. The sums and the
    stored ids (read back through a written and re-read image) are checked.
(3) append: 100,000 appends against 10,000 appends of the same record.
    Target: <= 12 x (growth stays linear).
(4) read(data) of a Map 3.3.5 WDBC file of 50,000 records with strings, laid
    out here byte by byte, into a fresh table, then every record visited
    reading its id and its directory, the table freed inside the clock;
    against numpy.frombuffer over the same records with a structured dtype
    and a loop over the two columns visited, each taken whole
    (a['id'].tolist(), the directory as its string offset). No target: the
    ratio is reported as measured. Both sums are checked against the values
    laid out.

Loops are timed --repeat times, the two sides of each case in turns; the medians are reported.

    python bench/db_python_bench.py [--repeat 9] [--processes 9]
"""

import argparse
import statistics
import subprocess
import sys
import time

import numpy as np

import ostrel
from bench_timing import interleaved_medians

tables = ostrel.db.tables
N = 100_000


class Slotted:
    __slots__ = ("id",)

    def __init__(self, i):
        self.id = i


def process_wall(code):
    """Wall time of a fresh interpreter running `code`, and what it prints."""
    start = time.perf_counter()
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return time.perf_counter() - start, out.stdout


def import_figures(processes):
    """Per round, in turn: `pass`, a whole `import ostrel`, and one that times its import itself."""
    base, whole, inside = [], [], []
    for _ in range(processes):
        base.append(process_wall("pass")[0])
        whole.append(process_wall("import ostrel")[0])
        inside.append(float(process_wall("import time; t = time.perf_counter(); import ostrel; "
                                         "print(time.perf_counter() - t)")[1]))
    return base, whole, inside


# Map 3.3.5 (WDBC): 66 four-byte fields. The id, the directory's string
# offset, instance_type, flags, pvp, map_name (16 offsets and a flags word),
# area_table_id, map_description0 and 1 (17 words each), loading_screen_id,
# minimap_icon_scale, corpse_map_id, corpse (two floats),
# time_of_day_override, expansion_id, raid_offset, max_players.
WOTLK_MAP_FIELDS = 66
WOTLK_MAP_RECORDS = 50_000


def wotlk_map_file(n):
    """A WDBC Map 3.3.5 file of n records, each string stored once; and the sums
    of the ids and of the directories' lengths it holds."""
    strings = bytearray(b"\0")
    at = {}

    def place(text):
        if not text:
            return 0
        if text not in at:
            at[text] = len(strings)
            strings.extend(text.encode() + b"\0")
        return at[text]

    words = np.zeros((n, WOTLK_MAP_FIELDS), dtype="<u4")
    floats = words.view("<f4")
    locale_flags = 0xFF01FE
    for i in range(n):
        w = words[i]
        w[0] = i + 1
        w[1] = place(f"Map{i}")
        w[2], w[3], w[4] = i % 5, i & 0xFF, i % 2
        w[5], w[7], w[21] = place(f"Map number {i}"), place(f"Karte {i}"), locale_flags
        w[22] = i * 3
        w[23], w[39] = place("" if i % 3 else "Horde"), locale_flags
        w[40], w[56] = place("" if i % 3 else "Alliance"), locale_flags
        w[57] = i % 300
        floats[i, 58] = 1.0
        w[59] = 0xFFFFFFFF if i % 2 else i % 600
        floats[i, 60], floats[i, 61] = 1.5, float(i)
        w[62], w[63], w[64], w[65] = 0xFFFFFFFF, i % 3, 0, i % 40
    header = b"WDBC" + np.array([n, WOTLK_MAP_FIELDS, 4 * WOTLK_MAP_FIELDS, len(strings)], dtype="<u4").tobytes()
    ids = n * (n + 1) // 2
    lengths = sum(len(f"Map{i}") for i in range(n))
    return header + words.tobytes() + bytes(strings), ids, lengths


def filled_table():
    t = tables.MapTheWarWithin()
    r = tables.MapRecordTheWarWithin()
    r.directory = "bench"
    t.records.extend(r for _ in range(N))
    for i, rec in enumerate(t.records):
        rec.id = i
    return t


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--processes", type=int, default=9)
    args = parser.parse_args()

    # (1) import.
    base, whole, inside = import_figures(args.processes)

    # (2) iteration and indexed writes.
    t = filled_table()
    objects = [Slotted(i) for i in range(N)]
    expected = N * (N - 1) // 2

    def iterate_records():
        s = 0
        for r in t.records:
            s += r.id
        return s

    def iterate_list():
        s = 0
        for r in objects:
            s += r.id
        return s

    def write_records():
        records = t.records
        for i in range(N):
            records[i].id = N - i

    def write_list():
        for i in range(N):
            objects[i].id = N - i

    if iterate_records() != expected or iterate_list() != expected:
        sys.exit("iterate: a loop summed the wrong ids")
    t_iter, t_iter_base, _, _ = interleaved_medians(args.repeat, iterate_records, iterate_list)
    t_write, t_write_base, _, _ = interleaved_medians(args.repeat, write_records, write_list)
    back = tables.MapTheWarWithin()
    back.read(t.write())
    if [r.id for r in back.records] != [N - i for i in range(N)] or [o.id for o in objects] != [N - i for i in range(N)]:
        sys.exit("write: the stored ids differ from the ones assigned")

    # (3) append growth.
    source = tables.MapRecordTheWarWithin()
    source.directory = "appended"

    def appends(count):
        def run():
            target = tables.MapTheWarWithin()
            records = target.records
            for _ in range(count):
                records.append(source)
            return target
        return run

    if len(appends(N)().records) != N:
        sys.exit("append: the table holds the wrong number of records")
    # In turns: all large rounds before all small ones left the small ones a
    # heap the large ones had grown.
    t_large, t_small, _, _ = interleaved_medians(args.repeat, appends(N), appends(N // 10))

    # (4) a table read, then two fields of every record.
    data, id_sum, length_sum = wotlk_map_file(WOTLK_MAP_RECORDS)
    record_dtype = np.dtype([("id", "<i4"), ("directory", "<u4"), ("rest", "<u4", (WOTLK_MAP_FIELDS - 2,))])
    strings_at = 20 + WOTLK_MAP_RECORDS * record_dtype.itemsize

    def table_visit():
        table = tables.MapWotlk()
        table.read(data)
        ids = lengths = 0
        for r in table.records:
            ids += r.id
            lengths += len(r.directory)
        del r, table  # the table and its records go now, inside the clock, as for a user
        return ids, lengths

    # What a NumPy user writes to visit two cells of every record: those two
    # columns, not whole rows.
    def numpy_visit():
        records = np.frombuffer(data, dtype=record_dtype, count=WOTLK_MAP_RECORDS, offset=20)
        ids = lengths = 0
        for i, d in zip(records["id"].tolist(), records["directory"].tolist()):
            ids += i
            lengths += d
        return ids, lengths

    # The numpy side sums the directories' offsets: those of "Map<i>" follow
    # from the strings' order in the block.
    offsets = np.frombuffer(data, dtype=record_dtype, count=WOTLK_MAP_RECORDS, offset=20)["directory"]
    if table_visit() != (id_sum, length_sum) or numpy_visit() != (id_sum, int(offsets.sum(dtype=np.int64))):
        sys.exit("read: a visit summed the wrong cells")
    if data[strings_at + int(offsets[-1]):].split(b"\0")[0] != f"Map{WOTLK_MAP_RECORDS - 1}".encode():
        sys.exit("read: the file's last directory is not where the records say")
    t_table, t_numpy, numpy_share_low, numpy_share_high = interleaved_medians(args.repeat, table_visit, numpy_visit)

    b, w, i = (statistics.median(x) for x in (base, whole, inside))
    print(f"import: medians of {args.processes} rounds of fresh processes taking turns; python -c pass "
          f"{b * 1e3:.1f} ms ({min(base) * 1e3:.1f}-{max(base) * 1e3:.1f})")
    print(f"{'case':<22}{'ostrel ms':>12}{'baseline ms':>14}{'ratio':>9}  target")
    print(f"{'import in-process':<22}{i * 1e3:>12.1f}{b * 1e3:>14.1f}{i / b:>9.2f}  <= 15")
    print(f"{'import whole process':<22}{w * 1e3:>12.1f}{b * 1e3:>14.1f}{w / b:>9.2f}  <= 25")
    print(f"{'iterate 100k':<22}{t_iter * 1e3:>12.1f}{t_iter_base * 1e3:>14.1f}{t_iter / t_iter_base:>9.2f}  <= 8")
    print(f"{'records[i].id = i':<22}{t_write * 1e3:>12.1f}{t_write_base * 1e3:>14.1f}"
          f"{t_write / t_write_base:>9.2f}  <= 8")
    print(f"{'append 100k / 10k':<22}{t_large * 1e3:>12.1f}{t_small * 1e3:>14.1f}{t_large / t_small:>9.2f}  <= 12")
    print(f"{'Map 3.3.5 read+visit':<22}{t_table * 1e3:>12.1f}{t_numpy * 1e3:>14.1f}{t_table / t_numpy:>9.2f}  none"
          f"  (turns {1 / numpy_share_high:.2f}-{1 / numpy_share_low:.2f})")
    print(f"import ranges: in-process {min(inside) * 1e3:.1f}-{max(inside) * 1e3:.1f} ms, "
          f"whole process {min(whole) * 1e3:.1f}-{max(whole) * 1e3:.1f} ms")

if __name__ == "__main__":
    main()
