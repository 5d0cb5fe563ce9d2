#!/usr/bin/env python3
"""Benchmarks the command's PNG pictures against the floor of a blank page.

    python bench/png.py [--python PY] [--scales 1,2] [--json] [CHART ...]

For each chart (by default every one under ../shared/charts, else the demo) and each
scale, runs `quorvel-scores CHART -o OUT.png --scale S` as a whole process (with the
interpreter PY, by default this one) and takes its CPU time (user and system, its
worker processes included), its wall time and the largest resident set of any of its
processes. The floor is the time the same renderer and encoder take for blank pages of
the same tiles' sizes (`resvg_py.svg_to_bytes` of an empty document at that zoom), in
CPU time of a process of its own: the least any picture of that size costs. Printed
per run: both, their ratio, the wall time over the floor, and the peak memory over the
largest image's pixel buffer (4 bytes a pixel). The command draws the tiles of a page
too large for one image side by side, one worker a core.
With --json, prints one JSON object (bench/run.py reads it).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
SHARED = ROOT.parent / "shared" / "charts"
DEMO = ROOT / "examples" / "demo.sus"

# In the build's interpreter: the page's tiles at each scale, as the command cuts them,
# and the CPU time of blank pages of those sizes.
FLOOR_CHILD = r"""
import json, sys, time
import resvg_py
from quorvel_scores_cli import _engine, pictures, pixels, render
from quorvel_scores_cli import options as drawing_options
chart, scales = sys.argv[1], [float(s) for s in sys.argv[2].split(",")]
args = pictures._parser().parse_args(["--format=png", "--", chart])
plan = render.make_plan(args, is_dir=lambda _: False, to_terminal=lambda: False)
pic = _engine.draw(_engine.ChartSource.of(chart, None), drawing_options.read_drawing(plan.drawing))
page = _engine.raster_page(pic)
out = {}
for scale in scales:
    tiles = pixels.tile_layout(page.width, page.height, page.columns, scale)
    cpu = 0.0
    for tile in tiles:
        blank = '<svg xmlns="http://www.w3.org/2000/svg" width="%r" height="%r"/>' % (tile.width, tile.height)
        t = time.process_time()
        resvg_py.svg_to_bytes(svg_string=blank, zoom=scale)
        cpu += time.process_time() - t
    largest = max(round(t.width * scale) * round(t.height * scale) for t in tiles)
    out[str(scale)] = {"tiles": len(tiles), "floor": cpu, "pixels": page.width * page.height * scale * scale,
                       "largest_tile_pixels": largest}
print(json.dumps(out))
"""


def _adopt_orphans():
    # Processes the command leaves behind (a worker pool's fork server, which outlives
    # it by a moment) come to this process when they end, so that their CPU time and
    # memory count too (Linux; elsewhere only what the command itself waited for).
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def run_command(python, chart, scale, out):
    """(CPU seconds, wall seconds, peak resident KiB of any of its processes), every
    process it started included."""
    start = time.perf_counter()
    proc = subprocess.Popen([python, "-m", "quorvel_scores_cli", str(chart), "-o", str(out), "--scale", "%g" % scale,
                             "--max-tiles", "1000"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    cpu, peak = usage.ru_utime + usage.ru_stime, usage.ru_maxrss
    while True:  # what it left behind, once ended
        try:
            _, _, left = os.wait4(-1, 0)
        except ChildProcessError:
            break
        cpu, peak = cpu + left.ru_utime + left.ru_stime, max(peak, left.ru_maxrss)
    stderr = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode:
        raise SystemExit("%s --scale %g failed:\n%s" % (chart, scale, stderr))
    return cpu, wall, peak


def compile_command(python):
    """Compiles the command's modules as pip does when it installs them: where bytecode
    is not written (PYTHONDONTWRITEBYTECODE) and an install left it stale, every run
    would compile the command anew, which is no cost of the command."""
    subprocess.run([python, "-c", "import compileall, os, quorvel_scores_cli as m; "
                    "compileall.compile_dir(os.path.dirname(m.__file__), quiet=1)"], check=True)


def measure(python, charts, scales):
    _adopt_orphans()
    compile_command(python)
    rows = []
    with tempfile.TemporaryDirectory(prefix="qs-png-") as tmp:
        for chart in charts:
            done = subprocess.run([python, "-c", FLOOR_CHILD, str(chart), ",".join(map(str, scales))],
                                  capture_output=True, text=True)
            if done.returncode:
                raise SystemExit("%s: the floor failed:\n%s" % (chart, done.stderr))
            floors = json.loads(done.stdout.splitlines()[-1])
            for scale in scales:
                f = floors[str(float(scale))]
                cpu, wall, peak_kib = run_command(python, chart, scale, Path(tmp) / "out.png")
                for p in Path(tmp).iterdir():
                    p.unlink()
                buffer_mb = f["largest_tile_pixels"] * 4 / 1e6
                rows.append({"chart": chart.name, "scale": scale, "tiles": f["tiles"], "mp": f["pixels"] / 1e6,
                             "floor": f["floor"], "cpu": cpu, "wall": wall, "cpu_ratio": cpu / f["floor"],
                             "wall_ratio": wall / f["floor"], "peak_mb": peak_kib * 1024 / 1e6,
                             "buffer_mb": buffer_mb, "over_buffer_mb": peak_kib * 1024 / 1e6 - buffer_mb})
                yield rows[-1]


def charts_to_measure(given):
    if given:
        return [Path(c) for c in given]
    if SHARED.is_dir():
        return sorted(SHARED.glob("sus/*.sus")) + sorted(SHARED.glob("json/*.json"))
    print("(shared charts folder not present: the demo only)", file=sys.stderr)
    return [DEMO]


HEAD = "%-30s %5s %5s %7s %8s %8s %7s %8s %7s %8s %8s" % (
    "chart", "scale", "tiles", "MP", "floor s", "CPU s", "CPU/fl", "wall s", "wall/fl", "peak MB", "over buf")


def row_line(r):
    return "%-30s %5g %5d %7.1f %8.2f %8.2f %6.2fx %8.2f %6.2fx %8.0f %8.0f" % (
        r["chart"][:30], r["scale"], r["tiles"], r["mp"], r["floor"], r["cpu"], r["cpu_ratio"], r["wall"],
        r["wall_ratio"], r["peak_mb"], r["over_buffer_mb"])


def summary(rows):
    """{key: (worst value, which)} of the three PNG targets."""
    out = {}
    for key, name in (("cpu_ratio", "png_cpu"), ("wall_ratio", "png_wall"), ("over_buffer_mb", "png_memory")):
        worst = max(rows, key=lambda r: r[key])
        out[name] = (worst[key], "worst of %d runs: %s at scale %g" % (len(rows), worst["chart"], worst["scale"]))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("charts", nargs="*", help="charts to measure (default: every shared chart)")
    ap.add_argument("--python", default=sys.executable, help="the interpreter with the command installed")
    ap.add_argument("--scales", default="1,2", help="comma-separated scales (default 1,2)")
    ap.add_argument("--json", action="store_true", help="print one JSON object instead of the table")
    args = ap.parse_args()
    scales = [float(s) for s in args.scales.split(",")]
    charts = charts_to_measure(args.charts)
    if not args.json:
        print(HEAD)
        print("-" * len(HEAD))
    rows = []
    for r in measure(args.python, charts, scales):
        rows.append(r)
        if not args.json:
            print(row_line(r), flush=True)
    if args.json:
        print(json.dumps({"rows": rows, "load": os.getloadavg()[0]}))
        return
    for name, (value, detail) in summary(rows).items():
        print("%-12s %8.2f  %s" % (name, value, detail))


if __name__ == "__main__":
    main()
