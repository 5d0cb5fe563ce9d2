#!/usr/bin/env python3
"""Benchmarks reading, rendering and the one-call function, with side-by-side ratios.

    python bench/run.py [--repeat N] [--quick] [--no-png] [--this BUILD]
    python bench/run.py --compare PREV [--this BUILD] [--rounds K] [--quick]

A BUILD is a Python interpreter (e.g. a venv's python with the module installed) or a
directory holding the built module (put first on PYTHONPATH); by default the
interpreter running this script.

Inputs: every chart under ../shared/charts (when present) and synthetic charts of
1,000, 10,000 and 100,000 notes made by bench/gen_chart.py (and chart JSON of 160 and
1,600 bars for the per-byte ratio). Each input is measured in
its own process (median of at least N runs after a warm-up, more while they last less
than a quarter of a second), in the CPU time of the measuring thread, which other
processes taking the core do not lengthen (the threads and the scaling rows below
take wall time); peak memory is the growth of the process's peak resident set while
rendering. Prints one row per input and the ratio of per-note render cost between
the largest and the smallest synthetic chart.

Absolute times swing on a shared machine, so the verdict rests on ratios of two
things timed in the same process, alternating run by run (the median of the runs'
ratios):
  render / str floor   Drawing.svg() over building the same str from its UTF-8 bytes
                       (bytes.decode), per input; summed up as the median over the
                       six largest shared SUS charts (by file size), and over all inputs
  JSON read / loads    Score.from_json(text) over json.loads(text), per chart JSON
                       input; summed up as the worst
  per-byte scaling     render time per output byte of a chart of 1,600 bars over that
                       of 160 bars from the same generator (rendered as often in a run
                       as makes as many bytes); beside it the same ratio of the str
                       floor (each page's str made from its bytes)
  threaded speed-up    sus_to_svg on different charts in 2 threads over one thread,
                       with the machine's ceiling (bench/threads.py)
  PNG / blank floor    the command's PNG of every shared chart at scales 1 and 2 (its
                       CPU time, its worker processes included; its wall time; its peak
                       memory over the image's pixel buffer) against the CPU time of the
                       same renderer for blank pages of the same tiles (bench/png.py);
                       summed up as the worst. About ten minutes; --no-png leaves it out.
Then the scaling rows: small inputs of one family each (SKILL events with the overlay,
long bars, speed changes drawn in every column, one long slide, events carried
through a re-timing) at n and 16n, with the cost per output byte of each. A verdict
block ends the output: each target, the measured ratio, met or not (a speed-up below
its target while the ceiling is too says the cores were busy).

--compare runs the previous build (A) and this one (B) alternately on the same inputs,
K processes each (A, B, A, B, ...), and prints per input the two medians and B / A of
reading, rendering and the one-call function, and both builds' ratios; then B / A over
all inputs (median and range: with the same build on both sides, the noise alone).
--quick: synthetic charts only, 3 runs (and the threads on fewer, smaller charts; no PNG).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SHARED = HERE.parent.parent / "shared" / "charts"
LARGE_NOTES = 100000
SMALL_BARS, LARGE_BARS = 160, 1600  # the per-byte pair, chart JSON from one generator
LARGEST_SUS = 6  # the render / str floor goal is the median over this many largest SUS charts
TARGETS = (  # (key, what, comparison, target, stretch)
    ("render_floor", "render / str floor, median of 6 largest SUS", "<=", 3.0, None),
    ("json_loads", "JSON read / json.loads, worst", "<=", 0.5, None),
    ("per_byte", "per-byte cost, 1,600 / 160 bars", "<=", 1.15, None),
    ("threads", "speed-up, 2 threads / 1", ">=", 1.9, None),
    ("png_cpu", "PNG CPU / blank floor, worst", "<=", 3.0, None),
    ("png_wall", "PNG wall / blank floor, worst", "<=", 2.0, None),
    ("png_memory", "PNG peak - pixel buffer (MB), worst", "<=", 100.0, None),
)

TIMING = r"""
def timed(fn, calls):
    # This thread's CPU time: another process taking the core delays a run but does
    # not lengthen it (the module renders in the calling thread).
    t = time.thread_time()
    for _ in range(calls):
        fn()
    return (time.thread_time() - t) / calls
def alternate(fns, calls=None):
    # The functions in turn, run by run, after a warm-up: each one's times (per call;
    # a run of the i-th calls it calls[i] times). At least `repeat` runs, and more
    # while they have taken less than a quarter of a second.
    calls = calls or [1] * len(fns)
    for fn in fns:
        fn()
    times = [[] for _ in fns]
    start = time.perf_counter()
    while len(times[0]) < repeat or (time.perf_counter() - start < 0.25 and len(times[0]) < 50 * repeat):
        for fn, n, ts in zip(fns, calls, times):
            ts.append(timed(fn, n))
    return times
def median(fn):
    return statistics.median(alternate([fn])[0])
def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))
"""

CHILD = r"""
import json, statistics, sys, time
import quorvel_scores_rs as q
PER_BYTE_RUNS = 15
path, repeat = sys.argv[1], int(sys.argv[2])
rebase = open(sys.argv[3], encoding="utf-8").read() if sys.argv[3] else None
partner = sys.argv[4]
def status_kib(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0
""" + TIMING + r"""
read = median(lambda: q.Score.open(path))
score = q.Score.open(path)
drawing = q.Drawing(score=score)
base = status_kib("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak starts again from here, not from the reading
svg = drawing.svg()
peak = status_kib("VmHWM")
utf8 = svg.encode()
del svg
fns, calls = [drawing.svg, lambda: utf8.decode("utf-8")], [1, 1]
if partner:
    # The smaller page, rendered as often as makes as many bytes as the larger one, and
    # its str made from its bytes as often: the str floor's own cost per byte, larger
    # page over smaller, beside the render's.
    other = q.Drawing(score=q.Score.open(partner))
    other_utf8 = other.svg().encode()
    other_bytes = len(other_utf8)
    fns += [other.svg, lambda: other_utf8.decode("utf-8")]
    calls += [max(1, round(len(utf8) / other_bytes))] * 2
    # A run of this pair takes most of a second, so the quarter second allows no more
    # than `repeat`; the larger page now and then waits on the kernel for its fresh
    # memory, and the median of five runs moved between 1.03x and 1.20x on one build.
    repeat = max(repeat, PER_BYTE_RUNS)
times = alternate(fns, calls)
r = {"module": q.__file__, "version": q.__version__, "notes": score.note_count(), "read": read,
     "render": statistics.median(times[0]), "floor": statistics.median(times[1]),
     "render_floor": ratio(times[0], times[1]), "out_bytes": len(utf8), "peak_kib": max(0, peak - base)}
if partner:
    r["partner_bytes"] = other_bytes
    r["per_byte"] = ratio([t / len(utf8) for t in times[0]], [t / other_bytes for t in times[2]])
    r["floor_per_byte"] = ratio([t / len(utf8) for t in times[1]], [t / other_bytes for t in times[3]])
if path.endswith(".json"):
    text = open(path, encoding="utf-8").read()
    times = alternate([lambda: q.Score.from_json(text), lambda: json.loads(text)])
    r["json_read"], r["json_loads"] = statistics.median(times[0]), statistics.median(times[1])
    r["json_ratio"] = ratio(times[0], times[1])
r["one_call"] = median(lambda: q.score_to_svg(path, rebase_json=rebase))
print(json.dumps(r))
"""


SCALING_CHILD = r"""
import json, statistics, sys, time
import quorvel_scores_rs as q
small, large, repeat = json.loads(sys.argv[1]), json.loads(sys.argv[2]), int(sys.argv[3])
def caller(path, kwargs):
    fn = q.sus_to_svg if path.endswith(".sus") else q.score_to_svg
    return lambda: fn(path, **kwargs)
small_call, large_call = caller(*small), caller(*large)
small_bytes, large_bytes = len(small_call().encode()), len(large_call().encode())
""" + TIMING + r"""
# The small input called as often as makes as many bytes as the large one, in turn.
times = alternate([small_call, large_call], [max(1, round(large_bytes / small_bytes)), 1])
print(json.dumps({"small_bytes": small_bytes, "large_bytes": large_bytes,
                  "small": statistics.median(times[0]) / small_bytes, "large": statistics.median(times[1]) / large_bytes,
                  "ratio": ratio([t / large_bytes for t in times[1]], [t / small_bytes for t in times[0]])}))
"""


class Build:
    """Where a child process finds the module: an interpreter, and maybe a directory
    put first on PYTHONPATH."""

    def __init__(self, where):
        self.where = where  # as given: an interpreter, a folder, or None for this one
        self.python, self.env, self.folder = sys.executable, dict(os.environ), None
        if where is None:
            return
        p = Path(where)
        if p.is_dir():
            self.folder = str(p.resolve())
            self.env["PYTHONPATH"] = os.pathsep.join(filter(None, [self.folder, os.environ.get("PYTHONPATH")]))
        elif p.is_file() and os.access(p, os.X_OK):
            self.python = str(p)
        else:
            raise SystemExit("%s: neither an interpreter nor a directory" % where)

    def run(self, args, cwd):
        """Runs the interpreter with args; returns the JSON object of its last line."""
        done = subprocess.run([self.python] + args, cwd=cwd, env=self.env, capture_output=True, text=True)
        if done.returncode:
            what = args[2] if args[0] == "-c" else " ".join(args)
            raise SystemExit("%s failed on %s:\n%s" % (self, what, done.stderr))
        return json.loads(done.stdout.splitlines()[-1])

    def check(self, module):
        """Raises when a directory build did not load its own module."""
        if self.folder and not module.startswith(self.folder + os.sep):
            raise SystemExit("%s: the module came from %s instead" % (self.folder, module))

    def __str__(self):
        return self.where or self.python


def family_charts(tmp, n):
    """The small inputs whose cost once grew faster than their output, at size n:
    yields (family, path, keyword arguments of the one-call function)."""
    # n SKILL events (notes on the skill lane), 16 a bar, with the overlay.
    lines = ["#%03d10: %s" % (m, "11" * min(16, n - 16 * m)) for m in range((n + 15) // 16)]
    p = tmp / ("skill-%d.sus" % n)
    p.write_text("\n".join(lines + ["#%03d12: 13" % ((n + 15) // 16)]) + "\n")
    yield "skill events", p, {"skill": True}
    # Bars of 64 beats up to bar n // 8.
    p = tmp / ("beats-%d.json" % n)
    p.write_text(json.dumps({"MusicScoreEventDataList": [{"eventType": 3, "ticks": 0, "changeValue": 64}],
                             "NoteList": [{"id": 1, "ticks": n // 8 * 64 * 480, "laneStart": 2, "laneEnd": 4}]}))
    yield "beat lines", p, {}
    # n // 8 speed changes, each drawn in every column up to measure 99.
    til = ", ".join("%d'%d:%d" % (k // 4, k % 4 * 480, 1 + k % 3) for k in range(n // 8))
    p = tmp / ("speeds-%d.sus" % n)
    p.write_text('#TIL00: "%s"\n#09912: 13\n' % til)
    yield "speed marks", p, {}
    # One slide of n steps, 32 a bar.
    lines, k = [], 0
    for m in range((n + 31) // 32):
        cells = []
        for _ in range(32):
            cells.append("00" if k >= n else ("1" if k == 0 else "2" if k == n - 1 else "3") + "3")
            k += 1
        lines.append("#%03d35a: %s" % (m, "".join(cells)))
    p = tmp / ("slide-%d.sus" % n)
    p.write_text("\n".join(lines) + "\n")
    yield "slide steps", p, {}
    # n // 4 speed changes carried through a re-timing with n // 4 tempo changes.
    til = ", ".join("%d'%d:%d" % (k // 4, k % 4 * 480, 1 + k % 3) for k in range(n // 4))
    p = tmp / ("rebase-%d.sus" % n)
    p.write_text('#TIL00: "%s"\n#%03d12: 13\n' % (til, n // 16))
    events = [{"bar": k / 4, "bpm": 120 + k % 7} for k in range(n // 4)]
    yield "rebase events", p, {"rebase_json": json.dumps({"events": events})}


def scaling(tmp, repeat, build):
    """Cost per output byte of each family at n and 16n."""
    n = 250
    print()
    head = "%-16s %8s %11s %11s %9s %9s %7s" % ("family", "n", "out KB n", "out KB 16n", "ns/B n", "ns/B 16n",
                                                 "ratio")
    print(head)
    print("-" * len(head))
    small = {f: (p, kw) for f, p, kw in family_charts(tmp, n)}
    for family, p, kw in family_charts(tmp, 16 * n):
        r = build.run(["-c", SCALING_CHILD, json.dumps([str(small[family][0]), small[family][1]]),
                       json.dumps([str(p), kw]), str(repeat)], tmp)
        print("%-16s %8d %11.1f %11.1f %9.2f %9.2f %6.2fx" % (
            family, n, r["small_bytes"] / 1e3, r["large_bytes"] / 1e3, r["small"] * 1e9, r["large"] * 1e9,
            r["ratio"]))


def make_inputs(tmp, quick):
    """[(path, partner)]: the charts to measure; the chart JSON of 1,600 bars has the one
    of 160 bars as the partner of its per-byte ratio."""
    inputs = []
    if not quick:
        if SHARED.is_dir():
            inputs += [(p, None) for p in sorted(SHARED.glob("sus/*.sus")) + sorted(SHARED.glob("json/*.json"))]
        else:
            print("(shared charts folder not present: real charts skipped)")
    synthetic = {}
    for n in (1000, 10000, LARGE_NOTES):
        p = tmp / ("synthetic-%d.sus" % n)
        subprocess.run([sys.executable, str(HERE / "gen_chart.py"), str(n), str(p)], check=True)
        synthetic[n] = p
    inputs += [(synthetic[n], None) for n in (1000, 10000, LARGE_NOTES)]
    bars = {}
    for n in (SMALL_BARS, LARGE_BARS):
        bars[n] = tmp / ("bars-%d.json" % n)
        subprocess.run([sys.executable, str(HERE / "gen_chart.py"), "--bars", str(n), str(bars[n])], check=True)
    inputs.append((bars[LARGE_BARS], bars[SMALL_BARS]))
    return inputs


def measure(build, path, partner, repeat, tmp):
    rebase = path.with_suffix(".rebase.json")  # synthetic charts: the one-call run re-times them too
    r = build.run(["-c", CHILD, str(path), str(repeat), str(rebase) if rebase.exists() else "",
                   str(partner or "")], tmp)
    build.check(r["module"])
    return r


def is_shared_sus(path):
    return path.suffix == ".sus" and SHARED in path.parents


def largest_shared_sus(results):
    """The render / str floor ratios of the LARGEST_SUS largest shared SUS charts."""
    shared = sorted(((p.stat().st_size, r["render_floor"]) for p, r in results if is_shared_sus(p)), reverse=True)
    return [ratio for _, ratio in shared[:LARGEST_SUS]]


def ratio_summary(results):
    """The summed-up ratios of one build: {key: (value, detail)} for the targets."""
    out = {}
    shared = [r["render_floor"] for p, r in results if is_shared_sus(p)]
    largest = largest_shared_sus(results)
    every = [r["render_floor"] for p, r in results]
    if shared:
        out["render_floor"] = (statistics.median(largest), "median of the %d largest shared SUS charts (%s); "
                               "all %d shared SUS: %.2fx; all %d inputs: %.2fx" % (
                                   len(largest), ", ".join("%.2f" % x for x in largest), len(shared),
                                   statistics.median(shared), len(every), statistics.median(every)))
    elif every:
        out["render_floor"] = (statistics.median(every),
                               "median of the %d synthetic charts (no shared SUS chart)" % len(every))
    # The goal is for the shared chart JSON; the synthetic chart of 1,600 bars (22 MB) is
    # shown in its row only.
    json_rows = [(r["json_ratio"], p.name) for p, r in results if "json_ratio" in r and SHARED in p.parents]
    if json_rows:
        worst = max(json_rows)
        out["json_loads"] = (worst[0], "worst of %d shared chart JSON, %s" % (len(json_rows), worst[1]))
    for p, r in results:
        if "per_byte" in r:
            out["per_byte"] = (r["per_byte"], "%d bars, %.1f MB / %d bars, %.1f MB; the str floor's own %.2fx" % (
                LARGE_BARS, r["out_bytes"] / 1e6, SMALL_BARS, r["partner_bytes"] / 1e6, r["floor_per_byte"]))
    return out


def threads(build, quick, repeat, tmp):
    """The speed-up of 2 threads (bench/threads.py) as {key: (value, detail)}, with the ceiling."""
    charts, notes = (4, 5000) if quick else (8, 10000)
    r = build.run([str(HERE / "threads.py"), "--json", "--threads", "2", "--charts", str(charts),
                   "--notes", str(notes), "--repeat", str(repeat)], tmp)
    row = r["rows"][0]
    return {"threads": (row["speedup"], "%d charts of %d+ notes on %d cores, 1 thread %.0f ms a round, "
                        "ceiling now %.2fx, load %.2f" % (charts, notes, r["cores"], r["single_ms"],
                                                          row["ceiling"], row["load"]), row["ceiling"])}


def verdict(measured):
    print()
    head = "%-40s %9s %9s  %s" % ("verdict", "target", "measured", "")
    head = head.rstrip()
    print(head)
    print("-" * len(head))
    for key, what, cmp, target, stretch in TARGETS:
        if key not in measured:
            print("%-40s %3s %8.2f %9s  not measured in this run" % (what, cmp, target, "-"))
            continue
        value = measured[key][0]
        met = value <= target if cmp == "<=" else value >= target
        words = "met" if met else "NOT MET"
        if stretch is not None:
            words += "; stretch %.2fx %s" % (stretch, "met" if value <= stretch else "not met")
        if key == "render_floor" and "no shared" in measured[key][1]:
            words += " (synthetic inputs only)"
        if key == "threads" and not met and measured[key][2] < target:
            words += " (the machine's ceiling now is %.2fx: cores busy)" % measured[key][2]
        unit = " MB" if key == "png_memory" else "x"
        print("%-40s %3s %s %s  %s" % (what, cmp, ("%.2f%s" % (target, unit)).rjust(8),
                                         ("%.2f%s" % (value, unit)).rjust(9), words))


def run(args, build, repeat, tmp):
    head = "%-30s %7s %9s %10s %8s %8s %9s %9s %9s %8s %8s" % (
        "input", "notes", "in KB", "out KB", "read ms", "rend ms", "call ms", "SVG MB/s", "peak MB", "r/floor",
        "json/ld")
    print(head)
    print("-" * len(head))
    results = []
    for p, partner in make_inputs(tmp, args.quick):
        r = measure(build, p, partner, repeat, tmp)
        results.append((p, r))
        mbs = r["out_bytes"] / r["render"] / 1e6 if r["render"] > 0 else float("inf")
        print("%-30s %7d %9.1f %10.1f %8.2f %8.2f %9.2f %9.1f %9.1f %7.2fx %8s" % (
            p.name[:30], r["notes"], p.stat().st_size / 1e3, r["out_bytes"] / 1e3, r["read"] * 1e3,
            r["render"] * 1e3, r["one_call"] * 1e3, mbs, r["peak_kib"] / 1024, r["render_floor"],
            "%.2fx" % r["json_ratio"] if "json_ratio" in r else "-"))
    print("module: %s (%s)" % (results[0][1]["module"], results[0][1]["version"]))
    per_note = {r["notes"]: r["render"] / r["notes"] for p, r in results if p.name.startswith("synthetic-")}
    if 1000 in per_note and LARGE_NOTES in per_note:
        print("per-note render cost, 100k vs 1k notes: %.2fx" % (per_note[LARGE_NOTES] / per_note[1000]))

    measured = ratio_summary(results)
    measured.update(threads(build, args.quick, repeat, tmp))
    print()
    print("ratios, each of two things timed alternately in one process (median of the runs' ratios):")
    names = {"render_floor": "render / str floor", "json_loads": "JSON read / json.loads",
             "per_byte": "per-byte scaling", "threads": "speed-up, 2 threads"}
    for key, name in names.items():
        if key in measured:
            print("  %-24s %6.2fx   %s" % (name, measured[key][0], measured[key][1]))
    scaling(tmp, repeat, build)
    if not args.quick and not args.no_png:
        measured.update(png(build, tmp))
    verdict(measured)


def png(build, tmp):
    """The PNG rows (bench/png.py) and their worst ratios as {key: (value, detail)}."""
    import png as png_bench  # bench/png.py, beside this file

    print()
    print("PNG: the command's picture against blank pages of the same tiles (bench/png.py)")
    r = build.run([str(HERE / "png.py"), "--json", "--python", build.python], tmp)
    print(png_bench.HEAD)
    print("-" * len(png_bench.HEAD))
    for row in r["rows"]:
        print(png_bench.row_line(row))
    print("load average at the end: %.2f" % r["load"])
    return png_bench.summary(r["rows"])


def compare(args, prev, build, repeat, tmp):
    sides = (("A", prev), ("B", build))
    rounds = args.rounds or (2 if args.quick else 3)
    keys = ("read", "render", "one_call", "render_floor", "json_ratio")
    head = "%-30s %8s %8s %6s %8s %8s %6s %8s %8s %6s %7s %7s %7s %7s" % (
        "input", "read A", "read B", "B/A", "rend A", "rend B", "B/A", "call A", "call B", "B/A",
        "r/fl A", "r/fl B", "json A", "json B")
    print("%d processes a side per input, alternating A, B; each figure is the median of theirs (at least %d runs each)"
          % (rounds, repeat))
    modules = {}
    rows, by_side = [], {"A": [], "B": []}
    for p, partner in make_inputs(tmp, args.quick):
        got = {"A": [], "B": []}
        for _ in range(rounds):
            for name, b in sides:
                r = measure(b, p, partner, repeat, tmp)
                modules[name] = (str(b), r["module"], r["version"])
                got[name].append(r)
        if not rows:
            for name, _ in sides:
                print("%s: %s -> %s (%s)" % ((name,) + modules[name]))
            if modules["A"][1] == modules["B"][1]:
                print("(A and B load the same module file: B / A shows the noise alone)")
            print(head)
            print("-" * len(head))
        med = {name: {k: statistics.median(r[k] for r in rs)
                      for k in keys + ("per_byte", "floor_per_byte", "partner_bytes", "out_bytes") if k in rs[0]}
               for name, rs in got.items()}
        for name in med:
            by_side[name].append((p, med[name]))
        a, b = med["A"], med["B"]
        rows.append({k: b[k] / a[k] for k in ("read", "render", "one_call")})
        cells = []
        for k in ("read", "render", "one_call"):
            cells += ["%8.2f" % (a[k] * 1e3), "%8.2f" % (b[k] * 1e3), "%5.2fx" % (b[k] / a[k])]
        for k in ("render_floor", "json_ratio"):
            cells += ["%6.2fx" % m[k] if k in m else "%7s" % "-" for m in (a, b)]
        print("%-30s %s" % (p.name[:30], " ".join(cells)))
    print()
    for k, name in (("read", "read"), ("render", "render"), ("one_call", "one-call")):
        values = [r[k] for r in rows]
        print("B / A %-9s median %.3fx over %d inputs (from %.3fx to %.3fx)" % (
            name, statistics.median(values), len(values), min(values), max(values)))
    summary = {name: ratio_summary(results) for name, results in by_side.items()}
    for key, what, cmp, target, _ in TARGETS:
        if key in summary["A"]:
            print("%-40s A %.2fx  B %.2fx  (target %s %.2fx)" % (what, summary["A"][key][0], summary["B"][key][0],
                                                                 cmp, target))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=5, help="timed runs per measurement (median)")
    ap.add_argument("--quick", action="store_true", help="synthetic charts only, 3 runs")
    ap.add_argument("--no-png", action="store_true", help="leave out the PNG measures (about ten minutes)")
    ap.add_argument("--compare", metavar="PREV", help="the previous build (A) to run alternately with this one")
    ap.add_argument("--this", metavar="BUILD", help="this build (B), if not the interpreter running the script")
    ap.add_argument("--rounds", type=int, help="with --compare: processes a side per input (default 3, quick 2)")
    args = ap.parse_args()
    repeat = 3 if args.quick else args.repeat
    build = Build(args.this)
    with tempfile.TemporaryDirectory(prefix="qs-bench-") as tmp:
        if args.compare:
            compare(args, Build(args.compare), build, repeat, Path(tmp))
        else:
            run(args, build, repeat, Path(tmp))


if __name__ == "__main__":
    main()
