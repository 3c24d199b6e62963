"""Python-side cost of the client-database tables, against baselines measured in the same run.

(1) import: `import ostrel` timed inside a fresh process, and a whole
    `python -c "import ostrel"` (interpreter teardown included), each against
    `python -c pass`; best of --processes fresh processes each.
    Targets: in-process import <= 15 x, whole process <= 25 x.
(2) records of a 100,000-record MapTheWarWithin: `for r in t.records:
    s += r.id` and `t.records[i].id = i`, against the same loops over a list
    of 100,000 objects with __slots__. Target: <= 8 x each. The sums and the
    stored ids (read back through a written and re-read image) are checked.
(3) append: 100,000 appends against 10,000 appends of the same record.
    Target: <= 12 x (growth stays linear).

Loops are timed --repeat times; the median is reported.

    python bench/db_python_bench.py [--repeat 9] [--processes 9]
"""

import argparse
import statistics
import subprocess
import sys
import time

import ostrel
from bench_timing import median_time

tables = ostrel.db.tables
N = 100_000


class Slotted:
    __slots__ = ("id",)

    def __init__(self, i):
        self.id = i


def process_times(code, processes):
    """Wall times of fresh interpreters running `code`, and what they print."""
    walls, printed = [], []
    for _ in range(processes):
        start = time.perf_counter()
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        walls.append(time.perf_counter() - start)
        printed.append(out.stdout)
    return walls, printed


def import_figures(processes):
    base, _ = process_times("pass", processes)
    whole, _ = process_times("import ostrel", processes)
    _, inside = process_times("import time; t = time.perf_counter(); import ostrel; "
                              "print(time.perf_counter() - t)", processes)
    inside = [float(s) for s in inside]
    return base, whole, inside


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
    t_iter, t_iter_base = median_time(args.repeat, iterate_records), median_time(args.repeat, iterate_list)
    t_write, t_write_base = median_time(args.repeat, write_records), median_time(args.repeat, write_list)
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
    t_large, t_small = median_time(args.repeat, appends(N)), median_time(args.repeat, appends(N // 10))

    b, w, i = min(base), min(whole), min(inside)
    print(f"import: best of {args.processes} processes; python -c pass {b * 1e3:.1f} ms "
          f"(median {statistics.median(base) * 1e3:.1f} ms)")
    print(f"{'case':<22}{'ostrel ms':>12}{'baseline ms':>14}{'ratio':>9}  target")
    print(f"{'import in-process':<22}{i * 1e3:>12.1f}{b * 1e3:>14.1f}{i / b:>9.2f}  <= 15")
    print(f"{'import whole process':<22}{w * 1e3:>12.1f}{b * 1e3:>14.1f}{w / b:>9.2f}  <= 25")
    print(f"{'iterate 100k':<22}{t_iter * 1e3:>12.1f}{t_iter_base * 1e3:>14.1f}{t_iter / t_iter_base:>9.2f}  <= 8")
    print(f"{'records[i].id = i':<22}{t_write * 1e3:>12.1f}{t_write_base * 1e3:>14.1f}"
          f"{t_write / t_write_base:>9.2f}  <= 8")
    print(f"{'append 100k / 10k':<22}{t_large * 1e3:>12.1f}{t_small * 1e3:>14.1f}{t_large / t_small:>9.2f}  <= 12")
    print(f"import medians: in-process {statistics.median(inside) / statistics.median(base):.2f} x, "
          f"whole process {statistics.median(whole) / statistics.median(base):.2f} x")


if __name__ == "__main__":
    main()
