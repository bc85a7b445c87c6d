#!/usr/bin/python3
# run-ending.py - runs the ending program for one case as CI does, in a
# scratch folder: unattended on the console (compared with the golden
# <golden>/<case>.out), then with -html and -junit, and reads back what the
# run leaves. Whatever the case, the exit value is the failures made (never
# 0 after a failure); where the run can complete its reports, the HTML
# report ends with its summary and the JUnit report, read by Debian's
# python3-junitparser and xmllint, holds one <failure> or <error> per
# failure of the console's total and as many assertions as its checks.
# The comparison is the golden driver's (tests/golden/golden.py):
# QZ_GOLDEN_REGENERATE=1 rewrites the golden instead (never in CI).
# The table below is the one list of cases: --list prints it.
# Usage: run-ending.py CASE GOLDEN_DIR PROGRAM [EMULATOR...]
#        run-ending.py --list
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "golden"))
import golden  # noqa: E402
import reports  # noqa: E402

# case: (exit value, whether the run completes its reports, testcases that
# must stand at the top level (no enclosing unit in their name))
CASES = {
    "before_unit": (1, True, ["first", "later"]),
    "before_outside": (1, True, ["first", "later"]),
    "open_in_main": (1, True, ["around the run"]),
    "outside": (1, True, ["first", "(no unit)"]),
    "longjmp": (2, True, ["jumper", "inside", "later"]),
    "exit": (2, True, ["inside"]),
    "quick_exit": (2, True, ["inside"]),
    # _exit runs no handler: the supervisor writes the line, completes the
    # reports and ends with the failures; the console has no summary.
    "_exit": (2, False, []),
    # ... and the end line of the unit before it, which the test process
    # still held for its next write, is the supervisor's to write.
    "_exit_after": (2, False, []),
    # A child of the test forked between two units writes no line twice.
    "fork_between": (0, True, ["first", "inside", "later"]),
    "exit_outside": (1, True, ["first", "(no unit)"]),
    # A status that is not 0 says failure already: it stays.
    "exit_status": (3, True, ["inside"]),
}
# A listing is no run: checks made before MainMenu leave its exit value 0.
LISTED = ("before_unit",)
failures = []


def fail(text):
    failures.append(text)
    print(text)


def run(program, emulator, arguments, work):
    env = dict(os.environ, QZ_TELNET_PORT="0")
    p = subprocess.run(emulator + [program] + arguments, cwd=work, stdin=subprocess.DEVNULL,
                       capture_output=True, env=env, timeout=120)
    return p.returncode, p.stdout, p.stderr


def compare(path, actual, label, work):
    """Compares the bytes actual with the golden at path."""
    written = os.path.join(work, "stdout")
    with open(written, "wb") as f:
        f.write(actual)
    if not golden.compare(path, written, label):
        failures.append(label)


def check_junit(path, tests_run, errors, top_level, label):
    report, complaint = reports.checked(path)
    if report is None:
        fail("%s: xmllint: %s" % (label, complaint))
        return
    results = reports.all_results(report)
    assertions = sum(int(suite._elem.get("assertions", "0")) for suite in report)
    names = [case.name for case in reports.cases(report)]
    if len(results) != errors:
        fail("%s: %d <failure> and <error> elements for the console's %d errors" % (label, len(results), errors))
    if assertions != tests_run:
        fail("%s: %d assertions for the console's %d tests run" % (label, assertions, tests_run))
    for name in top_level:
        if name not in names:
            fail("%s: no top-level testcase %r among %r" % (label, name, names))


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    case, golden_dir, program = sys.argv[1], sys.argv[2], sys.argv[3]
    emulator = sys.argv[4:]
    want_status, completes, top_level = CASES[case]
    work = tempfile.mkdtemp()
    try:
        status, out, err = run(program, emulator, [case, "-auto"], work)
        compare(os.path.join(golden_dir, case + ".out"), out, "standard output of " + case, work)
        if status != want_status:
            fail("%s: exit value %d, expected %d" % (case, status, want_status))
        total = re.search(rb"Unit test summary: (\d+) tests run for a total of (\d+) error", out)
        if completes and total is None:
            fail("%s: no summary on the console" % case)

        if case in LISTED:
            status, _, _ = run(program, emulator, [case, "-list"], work)
            if status != 0:
                fail("%s -list: exit value %d, expected 0" % (case, status))

        status, _, _ = run(program, emulator, [case, "-auto", "-html", "-junit", "report.xml"], work)
        label = case + " -html -junit"
        if status != want_status:
            fail("%s: exit value %d, expected %d" % (label, status, want_status))
        with open(os.path.join(work, "UnitTestResults.html"), "rb") as f:
            html = f.read()
        if completes:
            if not html.endswith(b"</BODY></HTML>") or b"Unit&nbsp;test&nbsp;summary:" not in html:
                fail("%s: the HTML report is not complete" % label)
            if total is not None:
                check_junit(os.path.join(work, "report.xml"), int(total.group(1)), int(total.group(2)),
                            top_level, label)
        else:
            if b"error:&nbsp;1&nbsp;!=&nbsp;2" not in html:
                fail("%s: the HTML report lacks the failure made before the end" % label)
            # What is on disk may be unfinished, never a passing report.
            path = os.path.join(work, "report.xml")
            report, _ = reports.checked(path)
            if report is not None and not reports.all_results(report):
                fail("%s: the JUnit report on disk shows no failure" % label)
        if failures:
            sys.stdout.write("--- standard error:\n" + err.decode(errors="replace"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
