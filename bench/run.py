#!/usr/bin/env python3
"""Runs every benchmark suite and prints one table of figures.

Usage: run.py BUILD_FOLDER [--rounds N] [--only TEXT] [--callgrind] [--keep FILE]

Each suite is a program that measures its rows with contenders interleaved round by round
(bench/harness.h for the C++ ones) and writes one JSON line per row:
  {"title", "clock", "unit": "s" (or any unit of its samples), "rounds",
   "contenders": [name, ...] (the order to show them in, optional),
   "samples": {contender: [value per round, ...]},
   "figure": {"numerator", "denominator" ("" for a plain value), "reading"},
   "goal": {"op": ">=" or "<", "value"} (optional)}
A row's figure is the median over rounds of numerator / denominator of the same round (or of the
numerator's value), its spread the lower and upper quartile of the same. A suite added here in
any language only has to write such lines to the file named by its --json option.

--callgrind also counts, for every ratio row of a suite built on harness.h, the instructions of
each of its two contenders under valgrind and shows their ratio: a figure that other load on
the machine does not move.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

# Suites in the order of the table: a heading, the command ("{build}" stands for the build
# folder, "{source}" for the source tree; run.py adds --json FILE, --rounds N and --only TEXT) and
# whether it is built on harness.h (and so can run one contender alone for callgrind).
SUITES = [
    ("Property lists against libplist (thread CPU time per operation)",
     ["{build}/bench/plist_bench", "{build}/bench/fixtures"], True),
    ("The editor model in Debian's Chromium (wall time per call; 1x: Dock and 15 pages, 10x: 150 pages)",
     ["node", "{source}/frontend/bench/editor.bench.mjs"], False),
    ("Reading the simulated iPhone (capture of the 1x layout and its 330 installed apps: processor\n"
     "  time per capture; icons: 300 of ~20 KB fetched into an empty cache, against the raw\n"
     "  transfer, the same frames over a plain Unix socket between two processes, and against that\n"
     "  transfer followed by the cache's durable file writes)",
     ["{build}/bench/device_bench", "{build}/bench/fixtures", "{build}/bench"], True),
    ("The window under Xvfb, read from the screen and /proc (bench/window_bench.py tells how):\n"
     "  start of the release program to the first frame showing the settled sign-in card, warm, with\n"
     "  WebKit's folders empty, and on a first start (the user's whole cache folder empty); resident\n"
     "  memory once the 15-page layout of a simulated iPhone is on screen with its icons. Beside\n"
     "  ours, a bare GTK + WebKit window started the same way: the same card, and for memory that\n"
     "  card alone",
     ["{source}/tests/auth/keyring_session.sh", sys.executable, "{source}/bench/window_bench.py",
      "{build}", "{source}"], False),
]
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def quartiles(values):
    values = sorted(values)
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def show(value, unit):
    if unit != "s":
        return f"{value:.4g} {unit}"
    for scale, name in ((1, "s"), (1e-3, "ms"), (1e-6, "us")):
        if abs(value) >= scale:
            return f"{value / scale:.3g} {name}"
    return f"{value / 1e-9:.3g} ns"


def figure(row):
    """The figure's value, its text, the text of its spread and its unit ("x" for a ratio)."""
    f = row["figure"]
    num = row["samples"][f["numerator"]]
    if f["denominator"]:
        den = row["samples"][f["denominator"]]
        low, mid, high = quartiles([a / b for a, b in zip(num, den)])
        text = f"{mid:.2f}x"
        if f["reading"]:
            text += " (slower)" if f["reading"] == "faster" and mid < 1 else " " + f["reading"]
        return mid, text, f"{low:.2f}-{high:.2f}", "x"
    unit = row["unit"]
    low, mid, high = quartiles(num)
    return mid, show(mid, unit), f"{show(low, unit)}-{show(high, unit)}", unit


def goal_text(row, unit):
    g = row.get("goal")
    if not g:
        return "", None
    value = f"{g['value']:g}x" if unit == "x" else show(g["value"], unit)
    return f"{g['op']} {value}", g


def reached(value, g):
    return value >= g["value"] if g["op"] == ">=" else value < g["value"]


def instructions(command, title, contender, iterations):
    """Instructions of `iterations` runs of one contender of one row, counted by callgrind."""
    done = subprocess.run(
        ["valgrind", "--tool=callgrind", "--toggle-collect=*profile_loop*",
         "--callgrind-out-file=/dev/null"] + command +
        ["--only", title, "--profile", contender, "--iterations", str(iterations)],
        capture_output=True, text=True)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not found:
        raise RuntimeError(f"callgrind failed on {title}, {contender}:\n{done.stderr[-2000:]}")
    return int(found.group(1)) / iterations


def count_instructions(command, rows):
    for row in rows:
        f = row["figure"]
        if not f["denominator"]:
            continue
        print(f"  callgrind: {row['title']}", file=sys.stderr)
        # A tenth of the timed batch: about 5 ms of work natively, some seconds under valgrind.
        counts = {name: instructions(command, row["title"], name,
                                     max(1, row["iterations"][name] // 10))
                  for name in (f["numerator"], f["denominator"])}
        row["instructions"] = counts


def table(suites, header):
    lines = [header]
    met = total = 0
    for heading, rows in suites:
        counted = any("instructions" in row for row in rows)
        width = max([16] + [len(figure(row)[1]) for row in rows])  # a ratio's reading may be long
        lines += ["", heading,
                  f"  {'what':<36} {'figure':>{width}} {'spread':>15}  {'goal':<9} {'':<7}"
                  + (f" {'instructions':>12}" if counted else "") + "  medians"]
        for row in rows:
            value, text, spread, unit = figure(row)
            gtext, g = goal_text(row, unit)
            verdict = ""
            if g:
                total += 1
                ok = reached(value, g)
                met += ok
                verdict = "reached" if ok else "MISSED"
            extra = ""
            if counted:
                c = row.get("instructions")
                f = row["figure"]
                extra = f" {c[f['numerator']] / c[f['denominator']]:>11.2f}x" if c else " " * 13
            names = row.get("contenders") or list(row["samples"])
            medians = ", ".join(f"{name} {show(statistics.median(row['samples'][name]), row['unit'])}"
                                for name in names)
            lines.append(f"  {row['title']:<36} {text:>{width}} {spread:>15}  {gtext:<9} "
                         f"{verdict:<7}{extra}  {medians}")
    lines += ["", f"{met} of {total} goals reached. Figure: the median over rounds; "
                  "spread: its lower and upper quartile."]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--only", default="")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--keep", help="also keep the rows' JSON lines in this file")
    args = parser.parse_args()
    if args.callgrind and not shutil.which("valgrind"):
        print("--callgrind needs valgrind (apt-get install valgrind)", file=sys.stderr)
        return 1
    build = os.path.abspath(args.build)
    load = os.getloadavg()
    header = (f"{args.rounds} rounds per row, contenders interleaved; load average at the start "
              f"{load[0]:.1f} on {os.cpu_count()} processors")

    results = []
    for heading, command, on_harness in SUITES:
        cmd = [part.replace("{build}", build).replace("{source}", SOURCE) for part in command]
        with tempfile.NamedTemporaryFile(suffix=".jsonl") as out:
            print(f"{heading}:", file=sys.stderr)
            done = subprocess.run(cmd + ["--json", out.name, "--rounds", str(args.rounds),
                                         "--only", args.only])
            if done.returncode != 0:
                print(f"benchmark suite failed: {' '.join(cmd)}", file=sys.stderr)
                return 1
            with open(out.name, encoding="utf-8") as f:
                rows = [json.loads(line) for line in f if line.strip()]
        if args.callgrind and on_harness:
            count_instructions(cmd, rows)
        results.append((heading, rows))
    if args.keep:
        with open(args.keep, "w", encoding="utf-8") as f:
            for _, rows in results:
                for row in rows:
                    f.write(json.dumps(row) + "\n")
    print(table(results, header))
    return 0


if __name__ == "__main__":
    sys.exit(main())
