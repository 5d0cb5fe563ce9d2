"""What hostile charts cost against the size budget: for each family of inputs whose
picture grows faster than the input, at doubling sizes, the input's size, what became
of it (the page's size, or the refusal and its estimate), the CPU time of reading and
drawing, and the peak memory of the process. A refusal should come at a cost near the
input's, whatever the estimate; a drawn page's cost follows its size.

    python bench/budget.py [--python PATH] [--max-kb 400]
"""
import argparse
import json
import subprocess
import sys

CHILD = r"""
import json, resource, sys, time
import quorvel_scores_rs as q
kind, text = sys.argv[1], sys.stdin.read()
start = time.process_time()
score = q.Score.from_json(text) if kind == "json" else q.Score.from_str(text)
read = time.process_time() - start
try:
    out = "%.1f MB drawn" % (len(q.Drawing(score).svg()) / 1e6)
except ValueError as e:
    out = "refused: " + str(e).split(": ", 1)[1].split(" of SVG")[0]
total = time.process_time() - start
print(json.dumps({"out": out, "read": read, "total": total,
                  "peak_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""


def stacked_slides(n):
    # One slide line at bar 0, repeated: the starts share one chain of steps.
    return "sus", "#BPM01: 120\n#00008: 01\n" + "#00032a: 1121\n" * n


def stacked_relays(n):
    return "sus", "#BPM01: 120\n#00008: 01\n" + "#00032a: 11313121\n" * n


def long_slide(n):
    # One slide of n steps, 128 a bar: drawn whole in every column it reaches.
    cells = ["%s3" % ("1" if k == 0 else "2" if k == n - 1 else "3") for k in range(n)]
    cells += ["00"] * (-n % 128)
    return "sus", "".join("#%03d35a: %s\n" % (m, "".join(cells[128 * m:128 * m + 128]))
                          for m in range(len(cells) // 128))


def speed_marks(n):
    # Speed changes, each drawn in every column up to bar 999.
    til = ", ".join("%d'%d:%d" % (k // 4, k % 4 * 480, 1 + k % 3) for k in range(n))
    return "sus", '#TIL00: "%s"\n#99912: 13\n' % til


def colliding_ids(n):
    # Note ids that are multiples of a large prime: one bucket for a hash the ids steer.
    notes = [{"id": (k + 1) * 1_000_003, "ticks": 480 * k, "laneStart": 2, "laneEnd": 3,
              "nextId": (k + 2) * 1_000_003 if k % 8 < 7 and k + 1 < n else -1,
              "prevId": k * 1_000_003 if k % 8 else -1} for k in range(n)]
    return "json", json.dumps({"NoteList": notes})


FAMILIES = [("stacked slides", stacked_slides, 500), ("stacked relays", stacked_relays, 250),
            ("long slide", long_slide, 2000), ("speed marks", speed_marks, 500),
            ("colliding ids", colliding_ids, 2000)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--python", default=sys.executable, help="an interpreter with the module installed")
    parser.add_argument("--max-kb", type=int, default=400, help="largest input per family, in KB")
    args = parser.parse_args()
    head = "%-15s %8s %9s  %-28s %8s %8s %8s" % ("family", "n", "input KB", "outcome", "read s", "total s",
                                                  "peak MB")
    print(head)
    print("-" * len(head))
    for name, make, n in FAMILIES:
        while True:
            kind, text = make(n)
            r = json.loads(subprocess.run([args.python, "-c", CHILD, kind], input=text, capture_output=True,
                                          text=True, check=True).stdout)
            print("%-15s %8d %9.0f  %-28s %8.3f %8.3f %8.0f" % (name, n, len(text) / 1e3, r["out"], r["read"],
                                                               r["total"], r["peak_mb"]))
            if len(text) > args.max_kb * 1000:
                break
            n *= 2


if __name__ == "__main__":
    main()
