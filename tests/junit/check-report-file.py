#!/usr/bin/python3
# check-report-file.py - the JUnit report file as a CI job leaves it, read
# as an importer does (tests/golden/reports.py), with the long-run program
# run as a subprocess in a scratch folder.
#   Kill:     SIGKILL at random moments: the file is one document that reads
#             as a failed run and holds every menu that ended a second before
#   Previous: while a run goes the file is always whole, never empty, and an
#             earlier run's report is replaced only by this run's
#   Memory:   under ulimit -v the report says it is incomplete, the exit is not 0
#   FullDisk: a full tmpfs (root only: mounted here) and /dev/full are said on
#             standard error and in the exit value; the file is still whole
#   Devices:  /dev/stdout (a pipe, a file), /dev/null: written in place, once
#   Strict:   -junit-strict validates against junit-10.xsd in every state
#   Names:    repeated names read back distinct, in the order they ran
#   Shapes:   every state the file passes through while it grows (each write
#             seen by a preloaded library, QZ_SNAPSHOT_LIBRARY) is one whole
#             document that reads as failed and holds the testcases in the
#             order they ran; appends stay inside a page; the run writes at
#             most three times its report
# Usage: check-report-file.py CASE RUN_PROGRAM XSD [EMULATOR...]
# Exit value 77: the case cannot run here (said why).
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "golden"))
import reports  # noqa: E402

CASE, PROGRAM, XSD = sys.argv[1:4]
EMULATOR = sys.argv[4:]
FAILED = []
SKIP = 77
MENUS = ["M%02d" % i for i in range(30)]
STEP_CASES = ["rail in range", "rail in range (2)", "rail in range (3)", "rail in range (4)"] + \
    ["step %d" % i for i in range(10)]
ENV = dict(os.environ, QZ_TELNET_PORT="0")


def check(condition, what):
    if not condition:
        FAILED.append(what)
        print("FAILED: " + what)


def command(args):
    return EMULATOR + [PROGRAM] + args


def run(args, cwd, env=None, limit=None):
    """Runs the program to its end; returns exit value, stdout, stderr."""
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    p = subprocess.run(command(args), cwd=cwd, env=dict(ENV, **(env or {})), capture_output=True, timeout=300,
                       preexec_fn=limited if limit else None)
    return p.returncode, p.stdout, p.stderr


def read(path):
    """The suites of a report, {name: [testcase names]}, and its totals."""
    xml = reports.read(path)
    suites = {s.name: [c.name for c in s] for s in xml}
    return suites, (xml.tests, xml.failures, xml.errors)


def reads_as_failed(path, label):
    """The report is whole, and a reader takes it as a failed run."""
    complaint = reports.lint(path)
    check(complaint == "", "%s: xmllint: %s" % (label, complaint))
    if complaint:
        return None
    suites, (tests, failures, errors) = read(path)
    check(failures + errors > 0, "%s: the report reads as a passed run: %s" % (label, suites))
    return suites


# ---------------------------------------------------------------- Kill

def killed_run(work, seed):
    """Kills one run at a random moment; checks what the file holds."""
    rng = random.Random(seed)
    report = os.path.join(work, "kill-%d.xml" % seed)
    p = subprocess.Popen(command(["-auto", "-junit", report]), cwd=work, env=dict(ENV, QZ_RUN_MENU_MS="80"),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ended = {}  # menu -> when its last unit's end line came

    def reader():
        for line in p.stdout:
            if line.startswith(b"<=== Terminated ") and line.rstrip().endswith(b" done'"):
                ended[line.rsplit(b"'", 2)[1].split(b" ")[0].decode()] = time.monotonic()
    thread = threading.Thread(target=reader)
    thread.start()
    # 30 menus of 80 ms: a kill after 1.1 s has menus that ended a second before.
    delay = rng.uniform(1.1, 2.3)
    time.sleep(delay)
    killed_at = time.monotonic()
    p.kill()
    p.wait()
    thread.join()
    label = "killed after %.2f s (seed %d)" % (delay, seed)
    suites = reads_as_failed(report, label)
    if suites is None:
        return
    due = [m for m, at in ended.items() if at < killed_at - 1.0]
    for menu in due:
        check(suites.get(menu) == STEP_CASES + [menu + " done"],
              "%s: %s ended %.2f s before, the file has %s" % (label, menu, killed_at - ended[menu], suites.get(menu)))
    held = [s for s in suites if s != "(run)"]
    check(held == MENUS[:len(held)], "%s: the menus in the order they ran: %s" % (label, held))
    if len(ended) < len(MENUS):
        check(suites.get("(run)") == ["(run not ended)"], "%s: the run is marked as not ended: %s" % (label, suites.get("(run)")))
    print("%s: %d menus ended, %d of them a second before, %d in the file" % (label, len(ended), len(due), len(held)))


def check_kill(work):
    seeds = [int(s) for s in os.environ.get("QZ_KILL_SEEDS", "").split(",") if s] or \
        [random.randrange(1 << 30) for _ in range(3)]
    for seed in seeds:
        killed_run(work, seed)


# ---------------------------------------------------------------- Previous

def well_formed(data):
    try:
        xml.etree.ElementTree.fromstring(data)
        return True
    except xml.etree.ElementTree.ParseError:
        return False


def check_previous(work):
    """Polls the file while a run goes: always one whole document."""
    report = os.path.join(work, "r.xml")
    with open(report, "w") as f:
        f.write("an earlier run's report\n")
    p = subprocess.Popen(command(["-auto", "-junit", report]), cwd=work, env=dict(ENV, QZ_RUN_MENU_MS="30"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    reads, states, replaced = 0, set(), False
    while p.poll() is None:
        with open(report, "rb") as f:
            data = f.read()
        check(data != b"", "the report is never empty")
        # The earlier report stays until the program has begun its own.
        if not replaced and data == b"an earlier run's report\n":
            continue
        replaced = True
        check(data.startswith(b"<?xml") and well_formed(data),
              "the report is whole whenever it is read: %r...%r" % (data[:40], data[-40:]))
        states.add(data.count(b"<testsuite "))
        reads += 1
    check(p.returncode == 30, "the run exits with its 30 failures, not %d" % p.returncode)
    check(len(states) > 2, "the report was seen growing: %s suites" % sorted(states))
    suites, totals = read(report)
    check(list(suites) == MENUS and totals == (450, 30, 0), "the complete report: %s %s" % (list(suites), totals))
    check(sorted(os.listdir(work)) == ["r.xml"], "nothing is left beside it: %s" % os.listdir(work))
    print("Previous: the report read %d times while the run went" % reads)

    # A report that cannot even be begun removes the earlier one, so that
    # it cannot stand for this run; nothing runs.
    folder = os.path.join(work, "folder")
    os.makedirs(folder)
    with open(os.path.join(folder, "r.xml"), "w") as f:
        f.write("an earlier run's report\n")
    os.makedirs(os.path.join(folder, "r.xml.tmp"))  # the name the document is written under
    rc, out, err = run(["-auto", "-junit", "folder/r.xml"], work)
    check(rc == 2 and out == b"", "a report that cannot be begun runs nothing (exit %d)" % rc)
    check(b"cannot create the JUnit report 'folder/r.xml'" in err, "and says so: %r" % err)
    check(not os.path.exists(os.path.join(folder, "r.xml")), "the earlier report is gone, not left to be read")


# ---------------------------------------------------------------- Memory

# Why a run under ulimit -v cannot be made here, or "".
NO_LIMIT = ("ulimit -v would bind the emulator, not the program" if EMULATOR else
            "a sanitizer's runtime needs more address space than ulimit -v leaves" if os.environ.get("QZ_SANITIZED")
            else "")


def check_memory(work):
    if NO_LIMIT:
        print("Memory: skipped: " + NO_LIMIT)
        return SKIP
    report = os.path.join(work, "hog.xml")
    # In one process: the memory the menu takes is then the report's too.
    rc, out, err = run(["-run", "Hog", "-junit", report, "-one-process"], work, limit=256 << 20)
    check(rc == 201, "200 failures and a report not written whole: exit %d" % rc)
    check(("qzJUnitRun: cannot write the JUnit report '%s': out of memory" % report).encode() in err,
          "standard error names the report: %r" % err[:300])
    suites = reads_as_failed(report, "under ulimit -v")
    if suites is not None:
        check(suites.get("(run)") == ["(report incomplete)"], "the report says it is incomplete: %s" % suites)


# ---------------------------------------------------------------- FullDisk

def full_disk_run(folder, label):
    report = os.path.join(folder, "r.xml")
    rc, out, err = run(["-run", "Big", "-junit", report], folder, env={"QZ_RUN_UNITS": "3000"})
    check(rc == 255, "%s: exit %d, expected 255 (3000 failures)" % (label, rc))
    check(("qzJUnitRun: cannot write the JUnit report '%s': No space left on device\n" % report).encode() in err,
          "%s: standard error: %r" % (label, err[-300:]))
    reads_as_failed(report, label)
    check(sorted(os.listdir(folder)) == ["r.xml"], "%s: nothing is left beside it: %s" % (label, os.listdir(folder)))


def check_full_disk(work):
    # /dev/full: written in place at the end, which fails.
    rc, out, err = run(["-run", "M00", "-junit", "/dev/full"], work, env={"QZ_RUN_MENU_MS": "0"})
    check(rc == 2, "/dev/full: 1 failure and a report not written: exit %d" % rc)
    check(err.endswith(b"qzJUnitRun: cannot write the JUnit report '/dev/full': No space left on device\n"),
          "/dev/full: standard error: %r" % err)
    if os.geteuid() != 0:
        why = "FullDisk: a full tmpfs needs root to mount"
        if os.environ.get("CI"):
            check(False, why)
            return
        print(why + "; skipped (/dev/full was checked)")
        return SKIP
    folder = os.path.join(work, "tmpfs")
    os.makedirs(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder], check=True)
    try:
        full_disk_run(folder, "a tmpfs that fills during the run")
    finally:
        subprocess.run(["umount", folder], check=True)


# ---------------------------------------------------------------- Devices

def check_devices(work):
    env = {"QZ_RUN_MENU_MS": "0"}
    rc, out, err = run(["-run", "M00", "-junit", "/dev/stdout"], work, env)
    start = out.find(b"<?xml")
    check(rc == 1 and start > 0 and out.count(b"<?xml") == 1 and out.endswith(b"</testsuites>\n"),
          "/dev/stdout on a pipe: one document after the console (exit %d)" % rc)
    path = os.path.join(work, "piped.xml")
    with open(path, "wb") as f:
        f.write(out[start:])
    check(reports.lint(path) == "" and list(read(path)[0]) == ["M00"], "/dev/stdout on a pipe: the report reads")

    log = os.path.join(work, "log.txt")
    with open(log, "wb") as f:
        subprocess.run(command(["-run", "M00", "-junit", "/dev/stdout"]), cwd=work, env=dict(ENV, **env),
                       stdout=f, stderr=subprocess.DEVNULL, timeout=300)
    data = open(log, "rb").read()
    check(data.startswith(b"===> Starting tests for: 'rail in range'") and data.count(b"<?xml") == 1 and
          data.endswith(b"</testsuites>\n"), "/dev/stdout on a file: the console, then the report, in place")
    check(sorted(os.listdir(work)) == ["log.txt", "piped.xml"], "nothing beside /dev/stdout's file: %s" % os.listdir(work))

    rc, out, err = run(["-run", "M00", "-junit", "/dev/null"], work, env)
    check(rc == 1 and err == b"", "/dev/null takes the report (exit %d, %r)" % (rc, err))


# ---------------------------------------------------------------- Strict

def check_strict(work):
    """The strict form validates when complete, provisional and incomplete."""
    report = os.path.join(work, "strict.xml")
    rc, out, err = run(["-auto", "-junit-strict", report], work, {"QZ_RUN_MENU_MS": "0"})
    check(rc == 30, "a strict run exits with its failures (%d)" % rc)
    check(reports.lint(report, XSD) == "", "complete: %s" % reports.lint(report, XSD))
    provisional = os.path.join(work, "provisional.xml")
    p = subprocess.Popen(command(["-auto", "-junit-strict", provisional]), cwd=work,
                         env=dict(ENV, QZ_RUN_MENU_MS="50"), stdout=subprocess.DEVNULL)
    time.sleep(1.0)
    p.kill()
    p.wait()
    check(reports.lint(provisional, XSD) == "", "killed: %s" % reports.lint(provisional, XSD))
    check("(run not ended)" in read(provisional)[0].get("(run)", []), "killed: the provisional testcase is there")
    if not NO_LIMIT:
        hog = os.path.join(work, "hog.xml")
        run(["-run", "Hog", "-junit-strict", hog], work, limit=256 << 20)
        check(reports.lint(hog, XSD) == "", "incomplete: %s" % reports.lint(hog, XSD))
    # Both forms at once, each its own file.
    rc, out, err = run(["-run", "M00", "-junit", "a.xml", "-junit-strict", "b.xml"], work, {"QZ_RUN_MENU_MS": "0"})
    check(rc == 1 and read(os.path.join(work, "a.xml"))[0] == read(os.path.join(work, "b.xml"))[0],
          "-junit and -junit-strict together: the same testcases")
    check(b"file=" in open(os.path.join(work, "a.xml"), "rb").read() and
          b"file=" not in open(os.path.join(work, "b.xml"), "rb").read(), "only the default form names files")


# ---------------------------------------------------------------- Names

def check_names(work):
    report = os.path.join(work, "names.xml")
    rc, out, err = run(["-auto", "-junit", report], work, {"QZ_RUN_MENU_MS": "0"})
    suites, totals = read(report)
    check(rc == 30 and totals == (450, 30, 0), "exit %d, totals %s" % (rc, totals))
    for menu in MENUS:
        names = suites.get(menu, [])
        check(names == STEP_CASES + [menu + " done"], "%s: %s" % (menu, names))
        check(len(set(names)) == len(names), "%s: names are distinct" % menu)
    # The failing one is the second run of the rail check.
    xml = reports.read(report)
    failing = [(s.name, c.name) for s in xml for c in s if list(c.result)]
    check(failing == [(m, "rail in range (2)") for m in MENUS], "the failures are the second rail checks: %s" % failing[:3])


# ---------------------------------------------------------------- Shapes

PAGE = 4096


def shown_cases(data):
    """The testcases of units in document order, as (suite, name)."""
    root = xml.etree.ElementTree.fromstring(data)
    return [(s.get("name"), c.get("name")) for s in root.iter("testsuite") for c in s.iter("testcase")
            if s.get("name") != "(run)" and c.get("name") != "(no unit)"]


def check_shapes(work):
    library = os.environ.get("QZ_SNAPSHOT_LIBRARY")
    if not library or EMULATOR or os.environ.get("QZ_SANITIZED"):
        print("Shapes: skipped: the preloaded library needs a native, unsanitized program")
        return SKIP
    snaps = os.path.join(work, "snaps")
    os.makedirs(snaps)
    report = os.path.join(work, "shapes.xml")
    rc, out, err = run(["-run", "Shape *", "-junit", report], work,
                       {"LD_PRELOAD": library, "QZ_SNAPSHOT_FILE": "shapes.xml", "QZ_SNAPSHOT_DIR": snaps})
    check(rc == 40, "8 menus of 4 long failures and one outside any unit: exit %d" % rc)
    final = shown_cases(open(report, "rb").read())
    check(len(final) == 8 * 200, "the complete report holds every unit: %d" % len(final))
    states = sorted(n for n in os.listdir(snaps) if n != "writes")
    check(len(states) > 50, "the file was written in many steps: %d" % len(states))
    shown = 0
    for name in states:
        data = open(os.path.join(snaps, name), "rb").read()
        try:
            cases = shown_cases(data)
        except xml.etree.ElementTree.ParseError as e:
            check(False, "state %s is not one whole document: %s" % (name, e))
            continue
        check(b'<testcase name="(run not ended)"' in data, "state %s reads as a failed run" % name)
        check(cases == final[:len(cases)] and len(cases) >= shown,
              "state %s holds the testcases in the order they ran, none lost: %d after %d" % (name, len(cases), shown))
        shown = max(shown, len(cases))
    check(shown >= 7 * 200, "ended menus were shown before the end: %d testcases" % shown)
    written = 0
    with open(os.path.join(snaps, "writes")) as f:
        for line in f:
            offset, length, before, spaces = (int(v) for v in line.split())
            written += length
            if offset >= before and length > 1 and not spaces:
                check(offset % PAGE + length <= PAGE, "an append crosses a page: %s" % line.strip())
            elif offset < before and length > 1:
                check(offset + length <= before, "an overwrite runs past the end: %s" % line.strip())
    size = os.path.getsize(report)
    check(written + size <= 3 * size, "bytes written %d for a report of %d" % (written + size, size))
    print("Shapes: %d states, %d testcases shown before the end, %.2f times the report written" %
          (len(states), shown, (written + size) / float(size)))


def main():
    with tempfile.TemporaryDirectory() as work:
        result = {"Kill": check_kill, "Previous": check_previous, "Memory": check_memory,
                  "FullDisk": check_full_disk, "Devices": check_devices, "Strict": check_strict,
                  "Names": check_names, "Shapes": check_shapes}[CASE](work)
    if result == SKIP and not FAILED:
        return SKIP
    print("%s: %s" % (CASE, "%d failed" % len(FAILED) if FAILED else "all passed"))
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
