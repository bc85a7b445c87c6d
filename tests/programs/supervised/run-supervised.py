#!/usr/bin/python3
# run-supervised.py - what the code under test does to its own process must
# not reach the verdict or the reports of an unattended run: runs the
# supervised program for one case in a scratch folder with -auto -junit
# report.xml and checks the exit value, the console's lines and the report.
# The table below is the one list of cases: --list prints it. The cases of
# the sanitizer and coverage builds of the program (asan_exit_zero,
# coverage_exit_zero) are named by supervised.cmake, not listed.
# Usage: run-supervised.py CASE PROGRAM [EMULATOR...]
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "golden"))
import reports  # noqa: E402

failures = []


def fail(text):
    failures.append(text)
    print("FAILED: " + text)


def run(case, arguments, work, env=None):
    theEnv = dict(os.environ, QZ_TELNET_PORT="0")
    theEnv.pop("QZ_ONE_PROCESS", None)
    theEnv.update(env or {})
    p = subprocess.run(EMULATOR + [PROGRAM, case] + arguments, cwd=work, stdin=subprocess.DEVNULL,
                       capture_output=True, env=theEnv, timeout=120)
    return p.returncode, p.stdout, p.stderr


def report(path):
    """The report's testcases as {suite: {case: [fault types or messages]}}; None when not well formed."""
    doc, complaint = reports.checked(path)
    if doc is None:
        fail("%s: %s" % (path, complaint))
        return None
    return {s.name: {c.name: [r.type or r.message or "" for r in reports.results(c)] for c in s} for s in doc}


def expect_status(status, want, label):
    if status != want:
        fail("%s: exit value %s, expected %s" % (label, status, want))


def expect_failed_in(found, suite, case, label):
    if found is not None and not (found.get(suite, {}).get(case)):
        fail("%s: no failure in testcase %r of %r: %r" % (label, case, suite, found))


def expect_ended(found, label):
    if found is not None and "(run)" in found:
        fail("%s: the report reads as not ended: %r" % (label, found["(run)"]))


def exit_handler(case, work):
    """An exit handler that ends the process with 0 hides no failure."""
    status, out, err = run(case, ["-auto", "-junit", "report.xml"], work)
    expect_status(status, 1, case)
    found = report(os.path.join(work, "report.xml"))
    expect_failed_in(found, "Case", "case", case)
    expect_ended(found, case)


def late(case, work):
    """A check that fails after MainMenu returned counts and is reported."""
    status, out, err = run(case, ["-auto", "-junit", "report.xml"], work)
    expect_status(status, 1, case)
    found = report(os.path.join(work, "report.xml"))
    if found is not None and not any(found.get("(after MainMenu)", {}).values()):
        fail("%s: no failure under (after MainMenu): %r" % (case, found))
    expect_ended(found, case)


def passed_with_reports(case, work):
    """Runs the case with both reports: it passes, and the JUnit report has
    ended with testcase 'case' passed."""
    status, out, err = run(case, ["-auto", "-junit", "report.xml", "-html"], work)
    expect_status(status, 0, case)
    found = report(os.path.join(work, "report.xml"))
    expect_ended(found, case)
    if found is not None and found.get("Case", {}).get("case") != []:
        fail("%s: testcase 'case' does not pass: %r" % (case, found))


def chdir(case, work):
    """A unit that changes the working folder leaves the reports where the run began."""
    os.mkdir(os.path.join(work, "elsewhere"))
    passed_with_reports(case, work)
    with open(os.path.join(work, "UnitTestResults.html"), "rb") as f:
        if not f.read().endswith(b"</BODY></HTML>"):
            fail("%s: the HTML report is not complete" % case)
    if os.listdir(os.path.join(work, "elsewhere")):
        fail("%s: files in the new folder: %r" % (case, os.listdir(os.path.join(work, "elsewhere"))))


def close_stdout(case, work):
    """A unit that closes standard output: the test's output reaches no report."""
    status, out, err = run(case, ["-auto", "-junit", "report.xml"], work)
    expect_status(status, 0, case)
    path = os.path.join(work, "report.xml")
    expect_ended(report(path), case)
    with open(path, "rb") as f:
        if b"stray output" in f.read():
            fail("%s: the test's output is in the report" % case)


def scribble(case, work):
    """A unit that writes to every descriptor it has: none is a report's."""
    passed_with_reports(case, work)
    for name in ("report.xml", "UnitTestResults.html"):
        with open(os.path.join(work, name), "rb") as f:
            if b"stray output" in f.read():
                fail("%s: the test's bytes are in %s" % (case, name))


def thread_overflow(case, work):
    """A stack overflow on a second thread: the crash line, the testcase, the signal."""
    status, out, err = run(case, ["-auto", "-junit", "report.xml"], work)
    expect_status(status, -signal.SIGSEGV, case)
    if b"*** SIGSEGV in unit test 'case' in file '" not in out:
        fail("%s: no crash line: %r" % (case, out[-300:]))
    found = report(os.path.join(work, "report.xml"))
    if found is not None and "SIGSEGV" not in found.get("Case", {}).get("case", []):
        fail("%s: no SIGSEGV error in testcase 'case': %r" % (case, found))


def long_killed(case, work):
    """SIGKILL while a unit runs long: the menu and the unit that ended
    before it are in the file."""
    env = dict(os.environ, QZ_TELNET_PORT="0")
    env.pop("QZ_ONE_PROCESS", None)
    with open(os.path.join(work, "stdout"), "wb") as out:
        p = subprocess.Popen(EMULATOR + [PROGRAM, "long", "-auto", "-junit", "report.xml"], cwd=work,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and b"long unit running" not in open(out.name, "rb").read():
            time.sleep(0.05)
        # What ended is on disk within a second (a margin for a slow machine).
        time.sleep(1.6)
        p.send_signal(signal.SIGKILL)
        p.wait()
    found = report(os.path.join(work, "report.xml"))
    if found is not None and found.get("Alpha", {}).get("alpha") != []:
        fail("%s: the passed menu Alpha is not in the file: %r" % (case, found))
    if found is not None and found.get("Case", {}).get("case / quick") != []:
        fail("%s: the unit that ended before the long one is not in the file: %r" % (case, found))
    if found is not None and "(run)" not in found:
        fail("%s: the report does not read as unfinished: %r" % (case, found))


def no_answer(case, work):
    """A menu that runs no unit is named, and a run that checked nothing fails."""
    status, out, err = run(case, ["-run", "Case", "-junit", "report.xml"], work)
    if status == 0:
        fail("%s: exit value 0 for a run that tested nothing" % case)
    for line in (b"*** Menu 'Case' ran no unit test", b"*** No test ran"):
        if line not in err:
            fail("%s: %r not on standard error: %r" % (case, line, err))


def crash_before(case, work):
    """A crash before MainMenu leaves no earlier passing report."""
    status, out, err = run("pass", ["-auto", "-junit", "report.xml"], work)
    expect_status(status, 0, "pass")
    status, out, err = run(case, ["-auto", "-junit", "report.xml"], work)
    expect_status(status, -signal.SIGSEGV, case)
    found = report(os.path.join(work, "report.xml"))
    if found is not None and "(run)" not in found:
        fail("%s: the earlier passing report is left: %r" % (case, found))


def vfork(case, work):
    """A vfork child's _exit(0) is 0 to its parent, and says nothing."""
    status, out, err = run(case, ["-auto"], work)
    expect_status(status, 0, case)
    if b"_exit called" in out:
        fail("%s: a line on the child's _exit: %r" % (case, out))


def deep_crash(case, work):
    """A crash 21 units deep, past the room the supervisor first makes for
    the open units: each unit that checks has its testcase (the outermost
    only holds the others), the crash is the innermost's,
    the console and the report are those of the same run in one process."""
    status, out, err = run(case, ["-auto", "-junit", "report.xml"], work)
    expect_status(status, -signal.SIGABRT, case)
    found = report(os.path.join(work, "report.xml"))
    cases = found.get("Case", {}) if found is not None else {}
    crashed = [name for name, results in cases.items() if "SIGABRT" in results]
    if len(cases) != 20 or len(crashed) != 1 or crashed[0].count("level") != 20:
        fail("%s: not 20 testcases with the crash in the innermost: %r" % (case, found))
    alone = os.path.join(work, "alone")
    os.mkdir(alone)
    status, alone_out, err = run(case, ["-auto", "-junit", "report.xml"], alone, env={"QZ_ONE_PROCESS": "1"})
    if alone_out != out:
        fail("%s: the console differs from the run in one process: %r" % (case, out[-300:]))
    if report(os.path.join(alone, "report.xml")) != found:
        fail("%s: the report differs from the run in one process" % case)


def asan_exit_zero(case, work):
    """exit(0) in a leaking unit of a sanitizer build: LeakSanitizer still reports."""
    status, out, err = run("exit_zero", ["-auto"], work, env={"ASAN_OPTIONS": "detect_leaks=1"})
    if b"LeakSanitizer" not in err:
        fail("%s: no LeakSanitizer report: %r" % (case, err[-500:]))
    if status == 0:
        fail("%s: exit value 0" % case)


def coverage_exit_zero(case, work):
    """exit(0) in a unit of a coverage build: the coverage data is written."""
    data = os.path.join(work, "gcda")
    status, out, err = run("exit_zero", ["-auto"], work, env={"GCOV_PREFIX": data, "GCOV_PREFIX_STRIP": "99"})
    if status == 0:
        fail("%s: exit value 0" % case)
    written = [n for _, _, names in os.walk(data) for n in names if n.endswith(".gcda")]
    if not written:
        fail("%s: no .gcda file written" % case)


CASES = {
    "exit_handler_before": exit_handler,
    "exit_handler_unit": exit_handler,
    "late_destructor": late,
    "late_thread": late,
    "chdir": chdir,
    "close_stdout": close_stdout,
    "scribble": scribble,
    "thread_overflow": thread_overflow,
    "long": long_killed,
    "no_answer": no_answer,
    "crash_before": crash_before,
    "vfork": vfork,
    "deep_crash": deep_crash,
}
BUILDS = {"asan_exit_zero": asan_exit_zero, "coverage_exit_zero": coverage_exit_zero}

if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        sys.exit(0)
    CASE, PROGRAM = sys.argv[1], sys.argv[2]
    EMULATOR = sys.argv[3:]
    WORK = tempfile.mkdtemp()
    try:
        (CASES.get(CASE) or BUILDS[CASE])(CASE, WORK)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(1 if failures else 0)
