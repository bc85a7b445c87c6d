#!/usr/bin/python3
# checkRegressions.py - the bench reads the README's figures back and names
# each new one that is worse by more than the noise of its kind, and no other.
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

README = """# x

## Benchmarks

| figure | qzenTest | GoogleTest |
|---|---|---|
| instructions per passing check | 16.0 (0.76) | 21.0 (1.00) |
| ns per passing check (N=10M) | 2.4 (0.46) | 5.3 (1.00) |
| system calls per unit of one passing check (strace -f -c) | 14.03 (7.00) | 2.00 (1.00) |
| instructions per unit of one passing check | 6,300 (0.46) | 8,900 (0.65) | 13,700 (1.00) |
| CPU s to link the 500-check program | n/a | 0.07 (1.00) |
<!-- size MinSizeRel, armhf: 88716 -->

## Footprint

| instructions per passing check | 1.0 | 1.0 |
"""

# (title, new value, noise kind, flagged)
CASES = [
    ("instructions per passing check", 16.3, "instr", False),   # within 2 %
    ("instructions per passing check", 16.4, "instr", True),
    ("ns per passing check (N=10M)", 3.2, "time", False),       # times move by a third
    ("ns per passing check (N=10M)", 3.3, "time", True),
    ("system calls per unit of one passing check (strace -f -c)", 2.0, "calls", False),  # better
    ("system calls per unit of one passing check (strace -f -c)", 15.0, "calls", True),
    ("CPU s to link the 500-check program", 9.0, "time", False),  # no figure before
    ("instructions per unit of one passing check [2]", 9000, "instr", False),  # a later column's figure
    ("instructions per unit of one passing check [2]", 9200, "instr", True),
    ("MinSizeRel, armhf", 88800, "bytes", False),
    ("MinSizeRel, armhf", 89700, "bytes", True),
    ("a row the README lacks", 1e9, "instr", False),
]


def main():
    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
        f.write(README)
    try:
        previous = bench.previous_figures(f.name)
    finally:
        os.remove(f.name)
    failures = []
    if previous.get("instructions per passing check") != 16.0:
        failures.append("a later section's row replaced the Benchmarks figure: %r" % previous)
    for title, value, kind, flagged in CASES:
        lines = bench.regressions({title: value}, previous, {title: kind})
        if bool(lines) != flagged or any("REGRESSED" not in line for line in lines):
            failures.append("%s = %s: %s" % (title, value, lines or "not flagged"))
    for failure in failures:
        print("checkRegressions: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
