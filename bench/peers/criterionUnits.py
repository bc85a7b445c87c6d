#!/usr/bin/python3
# criterionUnits.py N FILE - writes the unit workload for Criterion: N tests of
# one passing check each. Criterion registers its tests at compile time only,
# so the bench builds one program for each count it measures.
import sys

count, path = int(sys.argv[1]), sys.argv[2]
lines = ["#include <criterion/criterion.h>", "", "volatile int gValue = 42;", ""]
for i in range(count):
    lines.append("Test(Bench, Unit%d) { cr_expect(gValue == 42); }" % i)
with open(path, "w") as f:
    f.write("\n".join(lines) + "\n")
