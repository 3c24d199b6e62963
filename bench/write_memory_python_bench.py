"""Memory that write() leaves behind when many threads write large outputs.

Each of `--threads` threads writes one WMO group file of about `--mb` MB at
the same time and drops the result; the process then reports how much its
resident memory grew while they wrote (the peak) and what is still resident
once they have exited. The baseline does the same with no ostrel call: each
thread copies the input into new memory (a bytearray of the output's size,
as write() returns new bytes) and drops it, which is what an output alone
leaves with this interpreter and allocator (the allocator keeps memory freed
in a thread's arena). Each side runs in a fresh process, the sides
alternate, and the medians are reported. Target: write() leaves at most one
output more than the baseline, however many threads wrote (the one buffer the
process keeps for writes), and its peak stays within one output of the
baseline's.

    python bench/write_memory_python_bench.py [--threads 16] [--mb 22] [--repeat 5]
"""

import argparse
import statistics
import struct
import subprocess
import sys
import threading

import numpy as np


def chunk(tag, payload):
    return tag[::-1].encode() + struct.pack("<I", len(payload)) + payload


def group_file(size, seed):
    vertices = size // 34
    rng = np.random.default_rng(seed)
    body = (bytes(68) + chunk("MOVI", rng.integers(0, 65535, size=vertices, dtype=np.uint16).tobytes()) +
            chunk("MOVT", rng.random((vertices, 3), dtype=np.float32).tobytes()) +
            chunk("MONR", rng.random((vertices, 3), dtype=np.float32).tobytes()) +
            chunk("MOTV", rng.random((vertices, 2), dtype=np.float32).tobytes()))
    return chunk("MVER", struct.pack("<I", 17)) + chunk("MOGP", body)


def status_mib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1]) / 1024
    raise RuntimeError(field + " missing")


def one_side(side, threads, size):
    """Prints the peak growth and the growth left after the threads exit, in MiB."""
    data = group_file(size, 1)
    if side == "write":
        import ostrel
        entities = []
        for _ in range(threads):
            g = ostrel.formats.wmo.group.WMOGroupLegion()
            g.read(data)
            entities.append(g)
    start = threading.Barrier(threads)
    wrong = []

    def work(i):
        start.wait()
        if side == "write":
            out = entities[i].write()
            if out != data:
                wrong.append(i)
        else:
            out = bytearray(data)
        del out

    workers = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    base = status_mib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak to the current size
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    if wrong:
        sys.exit("write() produced other bytes than were read")
    print(status_mib("VmHWM") - base, status_mib("VmRSS") - base, len(data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=16)
    parser.add_argument("--mb", type=float, default=22)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--side", choices=("write", "baseline"))
    args = parser.parse_args()
    size = int(args.mb * 1e6)
    if args.side:
        one_side(args.side, args.threads, size)
        return

    results = {"write": [], "baseline": []}
    for _ in range(args.repeat):
        for side in ("baseline", "write"):
            out = subprocess.run([sys.executable, __file__, "--side", side, "--threads", str(args.threads),
                                  "--mb", str(args.mb)], check=True, capture_output=True, text=True).stdout
            peak, left, n = out.split()
            results[side].append((float(peak), float(left)))
    output_mib = int(n) / 2**20
    for side, what in (("baseline", "a bytearray copy per thread"), ("write", "write() per thread")):
        peaks = [p for p, _ in results[side]]
        lefts = [l for _, l in results[side]]
        print(f"{what}: {args.threads} threads, output {output_mib:.1f} MiB; peak growth {statistics.median(peaks):.0f} MiB "
              f"(spread {min(peaks):.0f}-{max(peaks):.0f}), left after the threads exit "
              f"{statistics.median(lefts):.0f} MiB (spread {min(lefts):.0f}-{max(lefts):.0f}); medians of {args.repeat}")
    def median_of(side, k):
        return statistics.median(r[k] for r in results[side])

    extra_peak = (median_of("write", 0) - median_of("baseline", 0)) / output_mib
    extra_left = (median_of("write", 1) - median_of("baseline", 1)) / output_mib
    print(f"write() over the baseline: peak {extra_peak:.2f} outputs, left after the threads exit {extra_left:.2f} outputs")

if __name__ == "__main__":
    main()
