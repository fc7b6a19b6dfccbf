#!/usr/bin/env python3
"""Runs every benchmark suite and prints one table of figures.

Usage: run.py BUILD_FOLDER [--rounds N] [--only TEXT] [--keep FILE]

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
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

# Suites in the order of the table: a heading and the command, "{build}" standing for the build
# folder; run.py adds --json FILE, --rounds N and --only TEXT.
SUITES = [
    ("Property lists against libplist (thread CPU time per operation)",
     ["{build}/bench/plist_bench", "{build}/bench/fixtures"]),
]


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
    f = row["figure"]
    samples = row["samples"]
    num = samples[f["numerator"]]
    if f["denominator"]:
        den = samples[f["denominator"]]
        per_round = [a / b for a, b in zip(num, den)]
        low, mid, high = quartiles(per_round)
        return mid, f"{mid:.2f}x", f"{low:.2f}-{high:.2f}", "x"
    low, mid, high = quartiles(num)
    return mid, show(mid, row["unit"]), f"{show(low, row['unit'])}-{show(high, row['unit'])}", row["unit"]


def goal_text(row, unit):
    g = row.get("goal")
    if not g:
        return "", None
    value = f"{g['value']:g}x" if unit == "x" else show(g["value"], unit)
    return f"{g['op']} {value}", g


def reached(value, g):
    return value >= g["value"] if g["op"] == ">=" else value < g["value"]


def table(suites):
    lines = []
    met = total = 0
    for heading, rows in suites:
        lines += ["", heading,
                  f"  {'what':<36} {'figure':>16} {'spread':>17}  {'goal':<9} {'':<7}  medians"]
        for row in rows:
            value, text, spread, unit = figure(row)
            reading = row["figure"]["reading"]
            if row["figure"]["denominator"] and reading:
                text += " (slower)" if reading == "faster" and value < 1 else " " + reading
            gtext, g = goal_text(row, unit)
            verdict = ""
            if g:
                total += 1
                ok = reached(value, g)
                met += ok
                verdict = "reached" if ok else "MISSED"
            names = row.get("contenders") or list(row["samples"])
            medians = ", ".join(f"{name} {show(statistics.median(row['samples'][name]), row['unit'])}"
                                for name in names)
            lines.append(f"  {row['title']:<36} {text:>16} {spread:>17}  {gtext:<9} {verdict:<7}  {medians}")
    lines += ["", f"{met} of {total} goals reached. Figure: the median over rounds; "
                  "spread: its lower and upper quartile."]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", help="also keep the rows' JSON lines in this file")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    results = []
    try:
        load = os.getloadavg()
        print(f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} processors",
              file=sys.stderr)
    except OSError:
        pass
    for heading, command in SUITES:
        with tempfile.NamedTemporaryFile(suffix=".jsonl") as out:
            cmd = [part.replace("{build}", build) for part in command]
            cmd += ["--json", out.name, "--rounds", str(args.rounds), "--only", args.only]
            print(f"{heading}:", file=sys.stderr)
            done = subprocess.run(cmd)
            if done.returncode != 0:
                print(f"benchmark suite failed: {' '.join(cmd)}", file=sys.stderr)
                return 1
            with open(out.name, encoding="utf-8") as f:
                rows = [json.loads(line) for line in f if line.strip()]
        results.append((heading, rows))
    if args.keep:
        with open(args.keep, "w", encoding="utf-8") as f:
            for _, rows in results:
                for row in rows:
                    f.write(json.dumps(row) + "\n")
    print(table(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
