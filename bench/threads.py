#!/usr/bin/env python3
"""Benchmarks threads calling the one-call function side by side.

    python bench/threads.py [--charts K] [--notes N] [--repeat R] [--threads 1,2,4] [--json]

Writes K synthetic charts of about N notes each (bench/gen_chart.py, each a little
longer than the one before, so no two are alike), then times `sus_to_svg` over all of
them: one after another in the main thread, and with a pool of T threads for each T
asked, each page dropped by the thread that made it. For each T the two rounds alternate run by run (R runs after a warm-up), so a
load that comes and goes hits both alike; the speed-up is the median of the runs'
ratios, and the round times are medians. On a machine of C cores the best possible
speed-up is min(T, C), less whatever other work the cores carry (the load average is
shown beside). The CPU column is the process's CPU time over wall time in the pooled
rounds: with the interpreter lock held throughout it could not pass 1. The last column
is the ceiling the machine allows right now: the speed-up of the same threads hashing
32 MB each (hashlib releases the lock too), alternated with the other two rounds.
With --json, prints one JSON object instead of the table (bench/run.py reads it).
"""
import argparse
import hashlib
import json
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
HASH_BYTES = 32 << 20


def cpu_seconds():
    t = os.times()
    return t.user + t.system


def write_charts(folder, count, notes):
    """count synthetic charts of notes, notes + 100, ... notes; returns their paths."""
    charts = []
    for i in range(count):
        p = Path(folder) / ("chart-%d.sus" % i)
        subprocess.run([sys.executable, str(HERE / "gen_chart.py"), str(notes + 100 * i), str(p)],
                       check=True, capture_output=True)
        charts.append(str(p))
    return charts


def speedups(charts, counts, repeat):
    """For each pool size T in counts, the rounds alternated run by run: all charts one
    after another, the same in a pool of T threads, and the hashing of as many blocks
    both ways. Returns {"charts", "out_mb", "cores", "single_ms", "rows": [{"threads",
    "round_ms", "speedup", "cpu", "load", "ceiling"}]}."""
    expected = [q.sus_to_svg(p) for p in charts]
    blocks = [b"x" * HASH_BYTES] * len(charts)

    def digest(block):
        return hashlib.sha256(block).digest()

    # Each page is dropped where it was made, as a batch job writing them out would:
    # kept pages would make every round fault tens of megabytes in afresh.
    def render(p):
        return len(q.sus_to_svg(p))

    def sequential():
        for p in charts:
            render(p)

    def hashed():
        for b in blocks:
            digest(b)

    rows, singles = [], []
    for n in counts:
        with ThreadPoolExecutor(n) as pool:
            if list(pool.map(q.sus_to_svg, charts)) != expected:
                raise SystemExit("threads gave different pages")
            timed = {"single": [], "pool": [], "hash": [], "hash pool": []}
            rounds = (("single", sequential), ("pool", lambda: list(pool.map(render, charts))),
                      ("hash", hashed), ("hash pool", lambda: list(pool.map(digest, blocks))))
            for _, fn in rounds:
                fn()  # warm-up
            cpu = 0.0
            for _ in range(repeat):
                for name, fn in rounds:
                    c, t = cpu_seconds(), time.perf_counter()
                    fn()
                    timed[name].append(time.perf_counter() - t)
                    if name == "pool":
                        cpu += cpu_seconds() - c
        singles += timed["single"]
        rows.append({"threads": n, "round_ms": statistics.median(timed["pool"]) * 1e3,
                     "speedup": statistics.median(a / b for a, b in zip(timed["single"], timed["pool"])),
                     "cpu": cpu / sum(timed["pool"]), "load": os.getloadavg()[0],
                     "ceiling": statistics.median(a / b for a, b in zip(timed["hash"], timed["hash pool"]))})
    return {"charts": len(charts), "out_mb": sum(len(s) for s in expected) / 1e6, "cores": os.cpu_count() or 0,
            "single_ms": statistics.median(singles) * 1e3, "rows": rows}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--charts", type=int, default=8, help="charts per round")
    ap.add_argument("--notes", type=int, default=10000, help="notes of the smallest chart")
    ap.add_argument("--repeat", type=int, default=5, help="timed runs (median)")
    ap.add_argument("--threads", default="1,2,4", help="pool sizes, comma-separated")
    ap.add_argument("--json", action="store_true", help="print one JSON object instead of the table")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="qs-threads-") as tmp:
        charts = write_charts(tmp, args.charts, args.notes)
        r = speedups(charts, [int(t) for t in args.threads.split(",")], args.repeat)
    if args.json:
        print(json.dumps(r))
        return
    print("%d charts, %.1f MB of SVG a round, %d cores" % (r["charts"], r["out_mb"], r["cores"]))
    head = "%-12s %10s %9s %6s %14s %9s" % ("threads", "round ms", "speed-up", "CPU", "load average", "ceiling")
    print(head)
    print("-" * len(head))
    print("%-12s %10.1f %9s %6s %14s %9s" % ("1 (no pool)", r["single_ms"], "1.00", "", "", "1.00"))
    for row in r["rows"]:
        print("%-12s %10.1f %9.2f %6.2f %14.2f %9.2f" % (row["threads"], row["round_ms"], row["speedup"],
                                                      row["cpu"], row["load"], row["ceiling"]))


if __name__ == "__main__":
    main()
