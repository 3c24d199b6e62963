"""Timing shared by the Python benchmarks: medians of repeated runs taking turns."""

import statistics
import time


def interleaved_medians(repeat, measured, baseline):
    """The medians of `repeat` timed runs of each function, the two taking
    turns so that a burst of load on the machine falls on both, and the
    lowest and highest baseline/measured ratio of a pair of turns."""
    times = ([], [])
    for _ in range(repeat):
        for side, fn in enumerate((baseline, measured)):
            start = time.perf_counter()
            fn()
            times[side].append(time.perf_counter() - start)
    ratios = [b / m for b, m in zip(*times)]
    return statistics.median(times[1]), statistics.median(times[0]), min(ratios), max(ratios)
