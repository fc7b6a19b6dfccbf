#!/usr/bin/env python3
"""Cross-checks our property-list codecs against Python's plistlib.

1. Files that plistlib writes, binary and XML, are read by us into the values plistlib reads.
2. Files that we write, binary and XML, are read by plistlib into the values we wrote.

Usage: plistlib_crosscheck.py PLIST_TOOL
"""
import datetime
import json
import math
import os
import plistlib
import subprocess
import sys
import tempfile

EPOCH = datetime.datetime(2001, 1, 1)


def typed(v):
    """The typed JSON description of a value as plistlib holds it (see plist_tool.cpp)."""
    if isinstance(v, bool):
        return ["bool", v]
    if isinstance(v, int):
        return ["int", str(v)]
    if isinstance(v, float):
        return ["real", v.hex()]
    if isinstance(v, str):
        return ["string", v]
    if isinstance(v, (bytes, bytearray)):
        return ["data", bytes(v).hex()]
    if isinstance(v, datetime.datetime):
        return ["date", ((v - EPOCH) / datetime.timedelta(seconds=1)).hex()]
    if isinstance(v, plistlib.UID):
        return ["uid", str(v.data)]
    if isinstance(v, list):
        return ["array", [typed(e) for e in v]]
    if isinstance(v, dict):
        return ["dict", [[k, typed(e)] for k, e in v.items()]]
    raise TypeError(type(v))


def same(a, b, path="$"):
    """Describes the first difference between two typed values, or returns None."""
    if a[0] != b[0]:
        return f"{path}: {a[0]} != {b[0]}"
    kind = a[0]
    if kind in ("array", "dict"):
        if len(a[1]) != len(b[1]):
            return f"{path}: {len(a[1])} != {len(b[1])} elements"
        for i, (x, y) in enumerate(zip(a[1], b[1])):
            if kind == "dict":
                if x[0] != y[0]:
                    return f"{path}[{i}]: key {x[0]!r} != {y[0]!r}"
                diff = same(x[1], y[1], f"{path}.{x[0]}")
            else:
                diff = same(x, y, f"{path}[{i}]")
            if diff:
                return diff
        return None
    if kind == "real":
        x, y = float.fromhex(a[1]), float.fromhex(b[1])
        if (math.isnan(x) and math.isnan(y)) or (
                x == y and math.copysign(1, x) == math.copysign(1, y)):
            return None
        return f"{path}: real {a[1]} != {b[1]}"
    if kind == "date":
        # plistlib holds dates to the microsecond.
        if abs(float.fromhex(a[1]) - float.fromhex(b[1])) < 1e-6:
            return None
        return f"{path}: date {a[1]} != {b[1]}"
    return None if a[1] == b[1] else f"{path}: {a[1]!r} != {b[1]!r}"


def sample(xml):
    """A value of every kind at its edges; the XML form has no uid and no control characters."""
    app = {"displayName": "Caf\u00e9 \U0001F600", "bundleIdentifier": "com.example.app"}
    value = {
        "zeta": 1,
        "alpha": [0, -1, 1, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**63 - 1, -2**63,
                  2**63, 2**64 - 1],
        "reals": [0.0, -0.0, 0.1, 1.5, -2.25, 1e300, 5e-324, math.inf, -math.inf],
        "nan": math.nan,
        "strings": ["", "ascii", "x" * 300, "caf\u00e9", "\U0001F600", "\ufeff\u2028"],
        "data": [b"", b"\x00\xff", bytes(range(256)) * 300],
        "dates": [EPOCH, datetime.datetime(1999, 12, 31, 23, 59, 59),
                  datetime.datetime(2024, 5, 1, 10, 0, 0)],
        "booleans": [True, False],
        "nested": {"b": [[], {}], "a": {"deeper": [[[app]]]}},
        "many": [dict(app, n=i) for i in range(300)],
        "shared": [app, app, "com.example.app", "com.example.app"],
    }
    if not xml:
        value["uid"] = [plistlib.UID(0), plistlib.UID(255), plistlib.UID(2**40)]
        value["strings"].append("a\0b")
        value["dates"].append(datetime.datetime(2024, 5, 1, 10, 0, 0, 250000))
    return value


def run(tool, *args):
    result = subprocess.run([tool, *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"plist_tool {' '.join(args)} failed: {result.stderr}")
    return result.stdout


def main():
    tool = sys.argv[1]
    failures = 0
    checks = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, fmt in (("binary", plistlib.FMT_BINARY), ("xml", plistlib.FMT_XML)):
            value = sample(xml=fmt == plistlib.FMT_XML)

            # plistlib writes, we read.
            theirs = os.path.join(folder, "theirs." + name)
            with open(theirs, "wb") as f:
                plistlib.dump(value, f, fmt=fmt, sort_keys=False)
            with open(theirs, "rb") as f:
                expected = typed(plistlib.load(f))
            got = json.loads(run(tool, "describe", theirs))
            checks += 1
            if diff := same(expected, got):
                failures += 1
                print(f"FAIL reading plistlib's {name} file: {diff}")

            # We write, plistlib reads.
            described = os.path.join(folder, "value.json")
            with open(described, "w") as f:
                json.dump(typed(value), f)
            ours = os.path.join(folder, "ours." + name)
            run(tool, "write", name, described, ours)
            with open(ours, "rb") as f:
                back = typed(plistlib.load(f))
            checks += 1
            if diff := same(typed(value), back):
                failures += 1
                print(f"FAIL plistlib reading our {name} file: {diff}")

    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
