#!/usr/bin/env python3
"""Times the chart author's tools against drawing: check and info of every shared chart
over rendering it, as the command does each (the ratios are printed, never asserted).

    python bench/check_info.py [--repeat N]

Run with the interpreter that has the build installed. For each chart under
../shared/charts: `check` (the chart check of the file), `info` (reading the chart and
its facts) and `render` (reading and drawing the picture the command writes by
default), each in the CPU time of this thread, alternating run by run after a warm-up;
a ratio is the median of the runs' ratios. The last row is the median over the charts.
"""
import argparse
import statistics
import time
from pathlib import Path

from quorvel_scores_cli import _engine

SHARED = Path(__file__).resolve().parent.parent.parent / "shared" / "charts"


def timed(fn):
    t = time.thread_time()
    fn()
    return time.thread_time() - t


def alternate(fns, repeat):
    for fn in fns:
        fn()
    times = [[] for _ in fns]
    start = time.perf_counter()
    while len(times[0]) < repeat or (time.perf_counter() - start < 0.25
                                     and len(times[0]) < 50 * repeat):
        for fn, ts in zip(fns, times):
            ts.append(timed(fn))
    return times


def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=5, help="timed runs per chart (at least)")
    args = ap.parse_args()
    charts = sorted(p for p in SHARED.rglob("*") if p.suffix in (".sus", ".json"))
    if not charts:
        raise SystemExit(f"no charts under {SHARED}")
    print(f"{'chart':<34} {'check ms':>9} {'info ms':>8} {'rend ms':>8} "
          f"{'check/rend':>10} {'info/rend':>9}")
    check_ratios, info_ratios = [], []
    for path in charts:
        source = _engine.ChartSource(str(path), str(path), None, None)
        drawing = _engine.Drawing()
        check, info, render = alternate([
            lambda: _engine.check(source),
            lambda: _engine.facts(source),
            lambda: _engine.draw(source, drawing),
        ], args.repeat)
        c, i = ratio(check, render), ratio(info, render)
        check_ratios.append(c)
        info_ratios.append(i)
        name = str(path.relative_to(SHARED))
        print(f"{name[:34]:<34} {statistics.median(check) * 1e3:9.2f} "
              f"{statistics.median(info) * 1e3:8.2f} {statistics.median(render) * 1e3:8.2f} "
              f"{c:9.3f}x {i:8.3f}x")
    print(f"{'median over ' + str(len(charts)) + ' charts':<34} {'':>9} {'':>8} {'':>8} "
          f"{statistics.median(check_ratios):9.3f}x {statistics.median(info_ratios):8.3f}x")


if __name__ == "__main__":
    main()
