#!/usr/bin/python3
# check-runs.py - -repeat, -shuffle and -seed as a CI job uses them, with the
# runs fixture started in a scratch folder: exit values, the seed line, equal
# orders for equal seeds, repetitions told apart in the JUnit report, and
# refused values; and the checks program's values in its JUnit failures.
# Usage: check-runs.py RUNS_FIXTURE CHECKS_PROGRAM [EMULATOR...]
# Debian's interpreter on purpose: python3-junitparser is installed for it.
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "golden"))
import reports  # noqa: E402

FIXTURE, CHECKS = sys.argv[1:3]
EMULATOR = sys.argv[3:]
MENUS = ["Alpha", "Bravo", "Charlie", "Delta", "Echo"]
FAILED = []


def check(condition, what):
    if not condition:
        FAILED.append(what)
        print("FAILED: " + what)


def run(args, cwd, program=FIXTURE):
    """Runs a program in cwd; returns exit value, stdout as text, stderr as text."""
    p = subprocess.run(EMULATOR + [program] + args, cwd=cwd, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def orders(out):
    """The menus each repetition ran, in order, from the console's unit lines."""
    runs = [[]]
    for line in out.split("\n"):
        if line.startswith("*** Repetition ") and runs[-1]:
            runs.append([])
        m = re.match(r"^===> Starting tests for: '(.*)'$", line)
        if m:
            runs[-1].append(m.group(1))
    return runs


def seeds(out):
    """The seed of the first line and of each repetition line."""
    first = re.findall(r"^\*\*\* Menus in random order, seed (\d+)$", out, re.M)
    each = re.findall(r"^\*\*\* Repetition \d+ of \d+, seed (\d+)$", out, re.M)
    return first, each


def check_shuffle(work):
    # Without -seed a seed is drawn and said first; that seed gives that order again.
    rc, out, err = run(["-shuffle"], work)
    first, _ = seeds(out)
    check(rc == 1 and len(first) == 1 and out.startswith("*** Menus in random order, seed "),
          "-shuffle: exit 1 and the seed in the first line (%d, %r)" % (rc, out[:60]))
    check(sorted(orders(out)[0]) == MENUS, "-shuffle runs every menu once: %s" % orders(out))
    if first:
        rc2, out2, _ = run(["-seed", first[0]], work)
        check(rc2 == 1 and out2 == out, "-seed %s repeats the drawn order byte for byte" % first[0])
    # Equal seeds, equal orders; the seeds 1 to 20 give more than one order.
    seen = set()
    for seed in range(1, 21):
        a = run(["-shuffle", "-seed", str(seed)], work)[1]
        b = run(["-seed", str(seed), "-shuffle"], work)[1]
        check(a == b, "-seed %d: the same order twice" % seed)
        seen.add(tuple(orders(a)[0]))
    check(len(seen) > 5, "20 seeds give %d orders" % len(seen))


def check_repeat(work):
    for n in (1, 2, 5):
        rc, out, _ = run(["-repeat", str(n), "-junit", "r%d.xml" % n], work)
        check(rc == n, "-repeat %d: exit %d counts every failure" % (n, rc))
        check(orders(out) == [MENUS] * n, "-repeat %d: every menu, each time: %s" % (n, orders(out)))
        check(out.count("*** Repetition ") == (n if n > 1 else 0), "-repeat %d: a line per repetition" % n)
        suites = [s for s in reports.read(os.path.join(work, "r%d.xml" % n))]
        want = [m if n == 1 else "%s (repetition %d of %d)" % (m, r, n) for r in range(1, n + 1) for m in MENUS]
        check([s.name for s in suites] == want, "-repeat %d: one testsuite per menu and repetition: %s"
              % (n, [s.name for s in suites]))
        check(sum(s.failures for s in suites) == n and all(s.tests == 1 for s in suites),
              "-repeat %d: each suite keeps its own testcase and failure" % n)
    # Shuffled repetitions: each in the order of its own seed, which -seed repeats alone.
    rc, out, _ = run(["-repeat", "3", "-seed", "4294967295", "-junit", "s.xml"], work)
    first, each = seeds(out)
    check(rc == 3 and first == ["4294967295"] and each == ["4294967295", "1", "2"],
          "-repeat 3 -seed 4294967295: seeds %s %s, exit %d" % (first, each, rc))
    ran = orders(out)
    for seed, order in zip(each, ran):
        alone = orders(run(["-seed", seed], work)[1])[0]
        check(alone == order, "repetition seed %s: the same order alone (%s, %s)" % (seed, alone, order))
    path = os.path.join(work, "s.xml")
    suites = [s.name for s in reports.read(path)]
    outs = [s.findtext("system-out") for s in ET.parse(path).getroot()]
    check(suites == ["%s (repetition %d of 3)" % (m, r + 1) for r in range(3) for m in ran[r]],
          "shuffled repetitions: the report's suites in the order they ran: %s" % suites)
    # The lines of a repetition are filed with its first menu.
    check(outs[0] == "*** Menus in random order, seed 4294967295\n*** Repetition 1 of 3, seed 4294967295\n"
          and outs[5] == "*** Repetition 2 of 3, seed 1\n" and outs.count(None) == 12,
          "the seed and repetition lines go to the first suite of each repetition: %r" % outs)


def check_refusals(work):
    for args, value in ((["-repeat", "0"], "0"), (["-repeat", "-1"], "-1"), (["-repeat", "x"], "x"),
                        (["-repeat", "4294967296"], "4294967296"), (["-seed", "0"], "0"),
                        (["-seed", "1.5"], "1.5"), (["-seed", ""], "")):
        rc, out, err = run(args, work)
        check(rc == 2 and out == "" and err.startswith("qzRunsFixture: option '%s' cannot take '%s': %s is a whole number from 1 to 4294967295\nusage: "
                                                       % (args[0], value, "N" if args[0] == "-repeat" else "S")),
              "%s: refused with exit 2 (%d, %r)" % (args, rc, err[:80]))
    for option in ("-repeat", "-seed"):
        rc, out, err = run([option], work)
        check(rc == 2 and out == "" and "option '%s' needs a" % option in err, "%s without a value is refused" % option)


def check_checks_report(work):
    """The values a check adds reach the JUnit report with its failure."""
    rc, out, _ = run(["-auto", "-junit", "checks.xml"], work, CHECKS)
    check(rc == 8, "the checks program exits with its 8 failures, not %d" % rc)
    messages = [f.message for f in reports.all_results(reports.read(os.path.join(work, "checks.xml")),
                                                       reports.Failure)]
    lines = [line for line in out.split("\n") if " : error: " in line]
    check(messages == lines, "each failure's message is its console line:\n%s\n%s" % (messages, lines))


def main():
    with tempfile.TemporaryDirectory() as work:
        for step in (check_shuffle, check_repeat, check_refusals, check_checks_report):
            step(work)
    print("runs: %s" % ("%d failed" % len(FAILED) if FAILED else "all passed"))
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
