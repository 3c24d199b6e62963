"""Timing shared by the Python benchmarks: the median of repeated runs."""

import statistics
import time


def median_time(repeat, fn):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def interleaved_medians(rounds, *fns):
    """The median time of each of `fns`, run in turn in every round, so that a
    change in the machine's load falls on all of them alike."""
    times = [[] for _ in fns]
    for _ in range(rounds):
        for fn, spent in zip(fns, times):
            start = time.perf_counter()
            fn()
            spent.append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]
