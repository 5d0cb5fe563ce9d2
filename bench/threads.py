#!/usr/bin/env python3
"""Benchmarks threads calling the one-call function side by side.

    python bench/threads.py [--charts K] [--notes N] [--repeat R] [--threads 1,2,4]

Writes K synthetic charts of about N notes each (bench/gen_chart.py, each a little
longer than the one before, so no two are alike), then times `sus_to_svg` over all of
them: once one after another in the main thread, and with a pool of T threads for
each T asked. Each time is the median of R rounds after a warm-up. Prints the time
per round and the speed-up over the single thread; on a machine of C cores the best
possible is min(T, C), less whatever other work the cores carry (the load average is
shown beside). The CPU column is the process's CPU time over wall time: with the
interpreter lock held throughout it could not pass 1. The last column is the ceiling
the machine allows right now: the speed-up of the same threads hashing 32 MB each
(hashlib releases the lock too), measured just after.
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import quorvel_scores_rs as q

HERE = Path(__file__).resolve().parent


def cpu_seconds():
    t = os.times()
    return t.user + t.system


def median_seconds(fn, repeat):
    """The median wall time of a round, and the process's CPU time over wall time."""
    fn()
    times = []
    cpu = cpu_seconds()
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times), (cpu_seconds() - cpu) / sum(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--charts", type=int, default=8, help="charts per round")
    ap.add_argument("--notes", type=int, default=10000, help="notes of the smallest chart")
    ap.add_argument("--repeat", type=int, default=5, help="timed rounds (median)")
    ap.add_argument("--threads", default="1,2,4", help="pool sizes, comma-separated")
    args = ap.parse_args()

    tmp = Path(tempfile.mkdtemp(prefix="qs-threads-"))
    charts = []
    for i in range(args.charts):
        p = tmp / ("chart-%d.sus" % i)
        subprocess.run([sys.executable, str(HERE / "gen_chart.py"), str(args.notes + 100 * i), str(p)],
                       check=True, capture_output=True)
        charts.append(str(p))

    expected = [q.sus_to_svg(p) for p in charts]
    out_mb = sum(len(s) for s in expected) / 1e6
    print("%d charts, %.1f MB of SVG a round, %d cores" % (len(charts), out_mb, os.cpu_count() or 0))

    def sequential():
        for p in charts:
            q.sus_to_svg(p)

    data = b"x" * (32 << 20)
    jobs = [data] * len(charts)

    def hashed():
        for d in jobs:
            hashlib.sha256(d).digest()

    base, cpu = median_seconds(sequential, args.repeat)
    hash_base, _ = median_seconds(hashed, args.repeat)
    head = "%-12s %10s %9s %6s %14s %9s" % ("threads", "round ms", "speed-up", "CPU", "load average", "ceiling")
    print(head)
    print("-" * len(head))
    print("%-12s %10.1f %9.2f %6.2f %14.2f %9.2f" % ("1 (no pool)", base * 1e3, 1.0, cpu, os.getloadavg()[0], 1.0))
    for n in (int(t) for t in args.threads.split(",")):
        with ThreadPoolExecutor(n) as pool:
            results = list(pool.map(q.sus_to_svg, charts))
            if results != expected:
                raise SystemExit("threads gave different pages")
            t, cpu = median_seconds(lambda: list(pool.map(q.sus_to_svg, charts)), args.repeat)
            hash_t, _ = median_seconds(lambda: list(pool.map(lambda d: hashlib.sha256(d).digest(), jobs)),
                                       args.repeat)
        print("%-12s %10.1f %9.2f %6.2f %14.2f %9.2f" % (n, t * 1e3, base / t, cpu, os.getloadavg()[0],
                                                      hash_base / hash_t))


if __name__ == "__main__":
    main()
