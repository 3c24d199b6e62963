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
