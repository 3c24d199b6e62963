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
    (a['id'].tolist(), and each directory's length: from its offset to the
    next NUL of the string block, found with searchsorted). No target: the
    ratio is reported as measured. Both sides' sums of the ids and of the
    directories' lengths are checked against the values laid out.
(5) record references and changes: 1,000 erases from the end of a
    12,000-record MapTbc while 10,000 references to its first records live,
    and 1,000 reads of a 10-record MapTbc while 10,000 references into
    another table live, each against the same work with no reference alive.
    Targets: erases <= 2 x, reads <= 1.3 x. The tables are made and the
    references taken outside the clock; the held references are checked to
    read their records afterwards, and the tables their records.
(6) hand-outs once many references have lived: 100,000 `t.records[3]` of
    a 10-record MapTbc, and 100,000 `rec.map_name` through a held reference
    `rec`, each dropped at once, timed after `held = list(big.records); del held` over a
    100,000-record MapTbc, against the same loops timed before it in the same
    process (the binding runtime's tables keep the size they grew to, so the
    two states cannot take turns); --processes fresh processes, the medians
    of their ratios (the range beside them). Target: <= 1.1 x each. The
    last record and view handed out are checked to be those of record 3.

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


def tbc_table(n, first=0):
    t = tables.MapTbc()
    for i in range(n):
        r = tables.MapRecordTbc()
        r.id = first + i
        t.records.append(r)
    return t


def prepared_medians(repeat, measured, baseline):
    """The medians of `repeat` runs of each side, taking turns; a side is a
    function that prepares its state outside the clock and returns the run
    to time, and a function that checks what the run left."""
    times = ([], [])
    for _ in range(repeat):
        for side, (prepare, check) in enumerate((baseline, measured)):
            run = prepare()
            start = time.perf_counter()
            state = run()
            times[side].append(time.perf_counter() - start)
            if not check(state):
                sys.exit(f"references: a {'measured' if side else 'baseline'} run left the wrong records")
            del run, state  # freed outside the clock
    return statistics.median(times[1]), statistics.median(times[0])


HAND_OUTS = 100_000


def hand_out_round(repeat):
    """One round of (6), in a process of its own: the medians of the two
    loops before and after many references lived, printed."""
    small = tbc_table(10)
    for i, rec in enumerate(small.records):
        rec.map_name.flags = i
    held_record = small.records[3]

    # Each object handed out dies before the next is: a view kept alive
    # would be handed out again itself.
    def records_3():
        t = small
        for _ in range(HAND_OUTS):
            t.records[3]
        return t.records[3].id

    def map_names():
        rec = held_record
        for _ in range(HAND_OUTS):
            rec.map_name
        return rec.map_name.flags

    def medians():
        times = ([], [])
        for _ in range(repeat):
            for side, loop in enumerate((records_3, map_names)):
                start = time.perf_counter()
                last = loop()
                times[side].append(time.perf_counter() - start)
                if last != 3:
                    sys.exit("hand-outs: a loop handed out the wrong record")
        return [statistics.median(t) for t in times]

    before = medians()
    big = tbc_table(N)
    held = list(big.records)
    del held
    after = medians()
    print(*before, *after)


def hand_out_figures(processes, repeat):
    """Per fresh process: the two loops' medians before and after."""
    rounds = []
    for _ in range(processes):
        out = subprocess.run([sys.executable, __file__, "--hand-out-round", "--repeat", str(repeat)],
                             capture_output=True, text=True, check=True)
        rounds.append([float(x) for x in out.stdout.split()])
    return rounds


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
    parser.add_argument("--hand-out-round", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.hand_out_round:
        hand_out_round(args.repeat)
        return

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
    # columns, not whole rows; a directory's length runs from its offset to
    # the first NUL at or after it in the string block (the names are ASCII,
    # so bytes and characters agree).
    def numpy_visit():
        records = np.frombuffer(data, dtype=record_dtype, count=WOTLK_MAP_RECORDS, offset=20)
        nuls = np.flatnonzero(np.frombuffer(data, dtype=np.uint8, offset=strings_at) == 0)
        starts = records["directory"]
        ids = lengths = 0
        for i, n in zip(records["id"].tolist(), (nuls[np.searchsorted(nuls, starts)] - starts).tolist()):
            ids += i
            lengths += n
        return ids, lengths

    if not table_visit() == numpy_visit() == (id_sum, length_sum):
        sys.exit("read: a visit summed the wrong cells")
    t_table, t_numpy, numpy_share_low, numpy_share_high = interleaved_medians(args.repeat, table_visit, numpy_visit)

    # (5) erases and reads while references live.
    held, kept = 10_000, 11_000

    def erases(references):
        def prepare():
            t = tbc_table(12_000)
            refs = [t.records[i] for i in range(held)] if references else []

            def run():
                for _ in range(1_000):
                    del t.records[-1]
                return t, refs
            return run
        return prepare

    def erased_right(state):
        t, refs = state
        return (len(t.records) == kept and t.records[-1].id == kept - 1
                and all(r.id == i for i, r in enumerate(refs)))

    small = tbc_table(10, 100).write()

    def reads(references):
        def prepare():
            t, other = tables.MapTbc(), tbc_table(held)
            refs = [other.records[i] for i in range(held)] if references else []

            def run():
                for _ in range(1_000):
                    t.read(small)
                return t, refs
            return run
        return prepare

    def read_right(state):
        t, refs = state
        return [r.id for r in t.records] == list(range(100, 110)) and all(r.id == i for i, r in enumerate(refs))

    # Baselines: the same erases and reads with no reference alive.
    t_erase, t_erase_base = prepared_medians(args.repeat, (erases(True), erased_right), (erases(False), erased_right))
    t_read, t_read_base = prepared_medians(args.repeat, (reads(True), read_right), (reads(False), read_right))

    # (6) hand-outs before and after many references lived.
    hand_outs = hand_out_figures(args.processes, args.repeat)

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
    print(f"{'erase 1k, 10k refs':<22}{t_erase * 1e3:>12.2f}{t_erase_base * 1e3:>14.2f}"
          f"{t_erase / t_erase_base:>9.2f}  <= 2")
    print(f"{'read 1k, 10k refs':<22}{t_read * 1e3:>12.2f}{t_read_base * 1e3:>14.2f}{t_read / t_read_base:>9.2f}  <= 1.3")
    for name, at in (("records[3] after 100k", 0), ("map_name after 100k", 1)):
        before = statistics.median(r[at] for r in hand_outs)
        after = statistics.median(r[at + 2] for r in hand_outs)
        ratios = [r[at + 2] / r[at] for r in hand_outs]
        print(f"{name:<22}{after * 1e3:>12.2f}{before * 1e3:>14.2f}{statistics.median(ratios):>9.2f}  <= 1.1"
              f"  (processes {min(ratios):.2f}-{max(ratios):.2f})")
    print(f"import ranges: in-process {min(inside) * 1e3:.1f}-{max(inside) * 1e3:.1f} ms, "
          f"whole process {min(whole) * 1e3:.1f}-{max(whole) * 1e3:.1f} ms")

if __name__ == "__main__":
    main()
