#!/usr/bin/python3
# run-leaks.py - runs the leak test program for one case, unattended with
# -junit and -html, in a scratch folder, and checks that exactly the units
# that lose memory fail, each with one failure line naming its blocks, its
# bytes and where the first was made, counted in the exit value, the HTML
# report and the JUnit report; and that the component stands aside, or
# stops, where it cannot track. The table below is the one list of cases.
# Usage: run-leaks.py CASE PROGRAM_DIR COMPONENT [EMULATOR...]
#        run-leaks.py --list
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

from junitparser import Failure, JUnitXml

LEAK = re.compile(r"^leaks\.src\(0\) : error: memory leak : (\d+) blocks?, (\d+) bytes?, still allocated "
                  r"and unreachable at the unit's end; the first made at (\S+)\+0x[0-9a-f]+( \(([^)]*)\))?$")
ASIDE = "qzenTest leaks: cannot track allocations: %s; leak checks stand aside"
NO_MEMORY = "qzenTest leaks: out of memory for the table of blocks; leak checks stop here"
# The units that leak, in order: (unit, blocks, bytes, module, function or None).
HEAP_LEAKS = [("leaks in a shared library", 2, 48, "libqzLeakLib.so", "qzLeakLib_Lose"),
              ("leaks with new[]", 1, 40, "{program}", None)]
MORE_LEAKS = [("leaks on a worker thread", 1, 24, "{program}", None),
              ("loses a list", 2, 80, "{program}", None)]
# case: (program, preload the component, arguments, leaks, stand-aside reason, native only)
CASES = {
    "linked": ("qzLeakRun", False, ["-run", "Heap"], HEAP_LEAKS, None, False),
    "preloaded": ("qzLeakRunPlain", True, ["-run", "Heap"], HEAP_LEAKS, None, False),
    "absent": ("qzLeakRunPlain", False, ["-run", "Heap"], [], None, False),
    "noleaks": ("qzLeakRun", False, ["-run", "Heap", "-noleaks"], [], None, False),
    "threads_fork_kept": ("qzLeakRun", False, ["-run", "More"], MORE_LEAKS, None, False),
    "own_malloc": ("qzLeakRunOwnMalloc", False, ["-run", "Heap"], [], "malloc is replaced by another allocator",
                   False),
    "out_of_memory": ("qzLeakRun", False, ["-run", "Memory"], [], None, True),
    # Only in a sanitizer's build (leaks.cmake), whose own leak report at
    # the end is turned off here: the program leaks on purpose.
    "sanitized": ("qzLeakRun", False, ["-run", "Heap"], [], "a sanitizer's allocator runs", False),
}
# The address space of the out-of-memory case: the table's next growth
# does not fit, the program's blocks still do for a while.
ADDRESS_SPACE = 600 * 1024 * 1024
failures = []


def fail(text):
    failures.append(text)
    print(text)


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    case, folder, component = sys.argv[1], sys.argv[2], sys.argv[3]
    emulator = sys.argv[4:]
    name, preload, arguments, leaks, aside, native_only = CASES[case]
    if native_only and emulator:
        print("%s: runs natively only (an emulator keeps no address space limit)" % case)
        return 0
    env = dict(os.environ, QZ_TELNET_PORT="0")
    if case == "sanitized":
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    limit = None
    if case == "out_of_memory":
        env["QZ_LEAK_RUN_OUT"] = "1"
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))  # noqa: E731
    if preload and emulator:
        emulator = emulator + ["-E", "LD_PRELOAD=" + component]
    elif preload:
        env["LD_PRELOAD"] = component
    work = tempfile.mkdtemp(prefix="qz-leaks-")
    try:
        command = emulator + [os.path.join(folder, name), "-html", "-junit", "results.xml"] + arguments
        p = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                           timeout=240, preexec_fn=limit)
        report = open(os.path.join(work, "UnitTestResults.html"), "rb").read().decode(errors="replace")
        lines = subprocess.run(emulator + [os.path.join(folder, name), "-junit", "console.xml"] + arguments,
                               cwd=work, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=240,
                               preexec_fn=limit).stdout.decode(errors="replace").splitlines()
        check(case, name, p, report, lines, os.path.join(work, "results.xml"), leaks, aside)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s: %s" % (case, "FAILED" if failures else "ok"))
    return 1 if failures else 0


def check(case, name, p, report, lines, junit, leaks, aside):
    errors = p.stderr.decode(errors="replace").splitlines()
    if p.returncode != len(leaks):
        fail("%s: exit value %d, not %d" % (case, p.returncode, len(leaks)))
    # The failure lines, in the order the units ended, each inside its unit.
    found, unit = [], None
    for line in lines:
        started = re.match(r"^===> Starting tests for: '(.*)'$", line)
        if started:
            unit = started.group(1)
        m = LEAK.match(line)
        if m:
            found.append((unit, int(m.group(1)), int(m.group(2)), m.group(3), m.group(5)))
        elif "memory leak" in line:
            fail("%s: a leak line not as expected: %r" % (case, line))
    wanted = [(u, b, n, module.format(program=name), function) for u, b, n, module, function in leaks]
    # The program's own functions are static: no symbol names them.
    if [f[:4] for f in found] != [w[:4] for w in wanted] or \
            any(w[4] is not None and f[4] != w[4] for f, w in zip(found, wanted)):
        fail("%s: leak lines %r, wanted %r" % (case, found, wanted))
    shown = report.replace("&nbsp;", " ").count("memory leak")
    if shown != len(leaks):
        fail("%s: the HTML report shows %d leaks, not %d" % (case, shown, len(leaks)))
    failed = [c.name for suite in JUnitXml.fromfile(junit) for c in suite
              if any(isinstance(r, Failure) and "memory leak" in (r.message or "") + (r.text or "") for r in c.result)]
    if len(failed) != len(leaks):
        fail("%s: the JUnit report has leak failures in %r" % (case, failed))
    notes = [e for e in errors if e.startswith("qzenTest leaks:")]
    if aside is not None and notes != [ASIDE % aside]:
        fail("%s: wanted the one line %r on standard error, got %r" % (case, ASIDE % aside, notes))
    if case == "out_of_memory":
        if notes != [NO_MEMORY]:
            fail("%s: wanted the one line %r on standard error, got %r" % (case, NO_MEMORY, notes))
    elif aside is None and notes:
        fail("%s: unexpected lines on standard error: %r" % (case, notes))


if __name__ == "__main__":
    sys.exit(main())
