#!/usr/bin/python3
"""check.py - the stage's checks of what came back from LAVA (scripts/test-lava.sh).

  suite     the merged report equals the program's own report under qemu-user,
            unit for unit, and the jobs ran on different boards at
            overlapping times; prints each job's overhead
  failures  the failing, crashing and hanging programs each came back as a
            failure with its reason (collector exit value 1)
  figures   the suite's wall time through the scheduler for numbers of boards
  names     the board's runner names cases as the collector reads them
"""
import argparse
import datetime
import importlib.util
import os
import re
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
COLLECT = os.path.join(ROOT, "lava", "qzlava-collect.py")


def load(name, path):
    """The tool at path as a module."""
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


collect = load("qzlava_collect", COLLECT)


def lavacli(*args):
    return yaml.safe_load(subprocess.run(["lavacli"] + list(args), check=True,
                                         stdout=subprocess.PIPE).stdout)


def when(text):
    return datetime.datetime.strptime(str(text).split(".")[0].replace("T", " ").rstrip("Z"),
                                      "%Y-%m-%d %H:%M:%S") if text else None


def stamp(value):
    """lavacli's times: 20260101T10:00:00 or with microseconds."""
    text = str(value)
    for layout in ("%Y%m%dT%H:%M:%S.%f", "%Y%m%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S.%f%z", "%Y-%m-%d %H:%M:%S%z"):
        try:
            return datetime.datetime.strptime(text, layout).replace(tzinfo=None)
        except ValueError:
            pass
    raise ValueError("unknown time format %r" % text)


def cases_of(path, ours=False, all_cases=False):
    """The testcases of a JUnit report: sorted (suite, name, failed). The
    program's own names are made LAVA's case names; ours are kept, without
    the bracketed ones unless all_cases."""
    found = []
    for suite in ET.parse(path).getroot().iter("testsuite"):
        for case in suite.iter("testcase"):
            name = case.get("name")
            if ours and name.startswith("[") and not all_cases:
                continue
            failed = case.find("failure") is not None or case.find("error") is not None
            found.append((suite.get("name"), name if ours else collect.case_name(name), failed))
    return sorted(found)


def fail(message):
    print("check: " + message, file=sys.stderr)
    sys.exit(1)


STEP = re.compile(r'"dt": "([^"]+)", "lvl": "info", "msg": "(start|end): ([0-4]) ')


def job_table(ids):
    """Each job's device and times, its overhead split as LAVA's own log
    times its top-level actions: validation, deploy, boot, test, finish."""
    rows = []
    for job_id in ids:
        job = lavacli("jobs", "show", str(job_id), "--yaml")
        log = subprocess.run(["lavacli", "jobs", "logs", str(job_id), "--raw"], check=True,
                             stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
        marks = {}
        for stamp_text, edge, level in STEP.findall(log):
            marks.setdefault((edge, level), datetime.datetime.strptime(stamp_text, "%Y-%m-%dT%H:%M:%S.%f"))
        first = marks.get(("start", "0"))
        last = marks.get(("end", "4"))
        span = lambda a, b: (marks[b] - marks[a]).total_seconds() if a in marks and b in marks else float("nan")
        rows.append({
            "id": job_id, "device": job.get("device"),
            "submit": stamp(job["submit_time"]), "start": stamp(job["start_time"]), "end": stamp(job["end_time"]),
            # submit_time has whole seconds: the queue time is within a second
            "queued": (first - stamp(job["submit_time"])).total_seconds() if first else float("nan"),
            "deploy": span(("start", "0"), ("start", "2")),
            "boot": span(("start", "2"), ("start", "3")),
            "test": span(("start", "3"), ("start", "4")),
            "finish": span(("start", "4"), ("end", "4")),
            "total": (last - stamp(job["submit_time"])).total_seconds() if last else float("nan"),
        })
    print("check: job  device        queued deploy   boot   test finish  total (s)")
    for row in rows:
        print("check: %(id)-4s %(device)-13s %(queued)6.1f %(deploy)6.1f %(boot)6.1f %(test)6.1f "
              "%(finish)6.1f %(total)6.1f" % row)
    return rows


def check_suite(options):
    if options.collect_status != 0:
        fail("the collector ended with %d on the example's suite" % options.collect_status)
    got, want = cases_of(options.collected, ours=True), cases_of(options.expected)
    if got != want:
        fail("the merged results differ from qemu-user's:\n  only from LAVA: %s\n  only under qemu-user: %s"
             % (sorted(set(got) - set(want)), sorted(set(want) - set(got))))
    print("check: %d units of %d menus, as under qemu-user" % (len(got), len({s for s, _, _ in got})))
    rows = job_table(options.jobs)
    devices = {row["device"] for row in rows}
    if len(devices) != len(rows):
        fail("%d jobs ran on %d devices: %s" % (len(rows), len(devices), sorted(devices)))
    latest_start = max(row["start"] for row in rows)
    earliest_end = min(row["end"] for row in rows)
    if latest_start >= earliest_end:
        fail("the jobs did not overlap: the last started at %s, the first ended at %s"
             % (latest_start, earliest_end))
    print("check: %d jobs on %d devices, all running together from %s to %s"
          % (len(rows), len(devices), latest_start.time(), earliest_end.time()))


# What each program must bring back: failed units and reasons.
FAILURES = {
    "clean": {"failed": ["Before"], "reasons": []},
    "segv": {"failed": ["Before", "Outer_Middle_Inner"], "reasons": ["[SIGSEGV]"]},
    "hang": {"failed": ["Before", "Outer_Middle_Inner"], "reasons": ["[timeout]"]},
}


def check_failures(options):
    expected = dict(item.split("=", 1) for item in options.cases)
    for name, job_id in expected.items():
        report = os.path.join(options.out, "crash-%s.xml" % name)
        done = subprocess.run([sys.executable, COLLECT, "--wait", str(options.wait), "--junit", report, job_id],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        print(done.stdout.decode("utf-8", "replace").rstrip())
        if done.returncode != 1:
            fail("%s: the collector ended with %d, not 1" % (name, done.returncode))
        cases = cases_of(report, ours=True, all_cases=True)
        failed = sorted(case for _, case, bad in cases if bad and not case.startswith("["))
        reasons = sorted(case for _, case, bad in cases if bad and case.startswith("["))
        want = FAILURES[name]
        if failed != sorted(want["failed"]) or reasons != sorted(want["reasons"]):
            fail("%s: failed units %s and reasons %s, expected %s and %s"
                 % (name, failed, reasons, want["failed"], want["reasons"]))
        print("check: %s came back as a failure: units %s%s" % (
            name, ", ".join(failed), (", reason " + ", ".join(reasons)) if reasons else ""))


def sample_memory(peaks, stop):
    """Peak resident memory of each board's qemu and of its lava-run, by pid."""
    while not stop.is_set():
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as source:
                    command = source.read().split(b"\0")
                with open("/proc/%s/status" % pid) as source:
                    rss = [int(line.split()[1]) for line in source if line.startswith("VmRSS:")]
            except OSError:
                continue
            if not rss:
                continue
            if command[0].endswith(b"qemu-system-arm") and b"/var/lib/lava/dispatcher/tmp/" in b" ".join(command):
                kind = "qemu"
            elif any(part.endswith(b"lava-run") for part in command[:2]):
                kind = "lava-run"
            else:
                continue
            peaks[(kind, pid)] = max(peaks.get((kind, pid), 0), rss[0])
        stop.wait(0.2)


def check_figures(options):
    jobs = [os.path.join(options.jobs, line.strip())
            for line in open(os.path.join(options.jobs, "jobs.txt")) if line.strip()]
    settings = dict(item.split("=", 1) for item in options.instance.split())
    for boards in [int(n) for n in options.boards.split()]:
        env = dict(os.environ, QZ_LAVA_BOARDS=str(boards), **settings)
        subprocess.run(["lava-server", "manage", "shell", "-c",
                        "exec(open(%r).read())" % os.path.join(HERE, "instance.py")],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        time.sleep(2)  # the worker's next ping gives it the boards
        peaks, stop = {}, threading.Event()
        sampler = threading.Thread(target=sample_memory, args=(peaks, stop))
        sampler.start()
        begin = time.monotonic()
        ids = []
        for _ in range(options.rounds):
            for job in jobs:
                text = subprocess.run(["lavacli", "jobs", "submit", job], check=True,
                                      stdout=subprocess.PIPE).stdout.decode().strip()
                ids.append(text)
        done = subprocess.run([sys.executable, COLLECT, "--wait", "1200"] + ids,
                              stdout=subprocess.DEVNULL)
        wall = time.monotonic() - begin
        stop.set()
        sampler.join()
        if done.returncode != 0:
            fail("the suite on %d boards did not pass (collector %d)" % (boards, done.returncode))
        rows = job_table(ids)
        memory = {kind: [kib for (k, _), kib in peaks.items() if k == kind] for kind in ("qemu", "lava-run")}
        mean = {kind: (sum(v) / len(v) / 1024 if v else float("nan")) for kind, v in memory.items()}
        boot = sorted(r["boot"] for r in rows)
        print("check: figures: %d boards, %d jobs on %d devices: the last done %.1f s after the first "
              "submission (%.1f s with the collector); boot %.1f to %.1f s; peak memory per board: "
              "qemu %.0f MiB, lava-run %.0f MiB"
              % (boards, len(ids), len({r["device"] for r in rows}), max(r["total"] for r in rows), wall,
                 boot[0], boot[-1], mean["qemu"], mean["lava-run"]))


# A stand-in program for the runner's naming: its menu "A & b" has units
# whose names need the replacements, and one that ends by SIGSEGV. Its
# listing holds lines of its own, one without a line end, which are no menus.
FAKE_PROGRAM = r"""#!/bin/sh
case "$*" in
  *-list-tests*) printf 'a banner\nqzentest-menu: A & b\nno line end qzentest-menu: Crash menu\nat exit\n'; exit 0 ;;
esac
while [ $# -gt 0 ]; do
  case "$1" in -run) title=$2; shift ;; -junit) report=$2; shift ;; esac
  shift
done
if [ "$title" = "A & b" ]; then
  cat > "$report" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="fake" tests="6" failures="1" errors="0">
  <testsuite name="A &amp; b" tests="6">
    <testcase name="x / &quot;y&quot; &lt;z&gt;" classname="A &amp; b" assertions="1" time="0.1"/>
    <testcase name="cafÃ© au lait" classname="A &amp; b" assertions="1" time="0.1">
      <failure message="m" type="failure">m
</failure>
    </testcase>
    <testcase name="A_b" classname="A &amp; b" assertions="1" time="0.1"/>
    <testcase name="A_b.timeout" classname="A &amp; b" assertions="1" time="0.1"/>
    <testcase name="same" classname="A &amp; b" assertions="1" time="0.1"/>
    <testcase name="same" classname="A &amp; b" assertions="1" time="0.1">
      <system-out>said</system-out>
    </testcase>
  </testsuite>
</testsuites>
XML
  exit 1
fi
kill -SEGV $$
"""

# What the runner must report for it: (set, case, result).
FAKE_CASES = [
    ("", "list", "pass"),
    ("A_b", "A_b", "fail"), ("A_b", "x_y_z_", "pass"), ("A_b", "caf_au_lait", "fail"),
    ("A_b", "_A_b", "pass"), ("A_b", "_A_b.timeout", "pass"), ("A_b", "same", "pass"),
    ("A_b", "same.2", "pass"),
    ("Crash_menu", "Crash_menu", "fail"), ("Crash_menu", "Crash_menu.signal-SIGSEGV", "fail"),
    ("Crash_menu", "Crash_menu.no-report", "fail"),
]


def check_names(options):
    """The runner (here under the host's sh) names cases as the collector
    reads them back: replacements, units stepping aside, repeats, crashes;
    it and the jobs' writer read the same menus from the listing."""
    import tempfile
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "fake")
        with open(program, "w") as source:
            source.write(FAKE_PROGRAM)
        os.chmod(program, 0o755)
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        record = os.path.join(work, "cases")
        stubs = {"lava-test-case": 'printf "%%s|%%s|%%s\\n" "$(cat %s/set 2>/dev/null)" "$1" "$3" >> %s\n' % (work, record),
                 "lava-test-set": '[ "$1" = start ] && printf %%s "$2" > %s/set || rm -f %s/set\n' % (work, work)}
        for name, body in stubs.items():
            with open(os.path.join(bin_dir, name), "w") as stub:
                stub.write("#!/bin/sh\n" + body)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], QZ_DIR=work, QZ_PROGRAM="fake",
                   QZ_TIMEOUT="5", TMPDIR=work)
        subprocess.run(["sh", os.path.join(ROOT, "lava", "qzentest-run.sh")], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(record) as listing:
            got = [tuple(line.rstrip("\n").split("|")) for line in listing]
        jobs = load("qzlava_jobs", os.path.join(ROOT, "lava", "qzlava-jobs.py"))
        menus = jobs.list_menus(argparse.Namespace(menus=None, libraries=[], list_with="", program=program,
                                                   args=""))
    if menus != ["A & b", "Crash menu"]:
        fail("qzlava-jobs.py reads the menus %r" % menus)
    if sorted(got) != sorted(FAKE_CASES):
        fail("the runner's cases differ:\n  got      %s\n  expected %s" % (sorted(got), sorted(FAKE_CASES)))
    menu = collect.case_name("A & b")
    units = [case for where, case, _ in got if where == menu and not collect.is_own(case, menu)]
    if menu != "A_b" or sorted(units) != ["_A_b", "_A_b.timeout", "caf_au_lait", "same", "same.2", "x_y_z_"]:
        fail("the collector reads the menu %r with units %s" % (menu, units))
    print("check: the runner's case names are the collector's (%d cases)" % len(got))


def main(argv):
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    suite = sub.add_parser("suite")
    suite.add_argument("--collected", required=True)
    suite.add_argument("--expected", required=True)
    suite.add_argument("--collect-status", type=int, required=True)
    suite.add_argument("jobs", nargs="+")
    failures = sub.add_parser("failures")
    failures.add_argument("--wait", type=int, default=600)
    failures.add_argument("--out", required=True)
    failures.add_argument("cases", nargs="+", help="NAME=JOB_ID")
    figures = sub.add_parser("figures")
    figures.add_argument("--boards", required=True)
    figures.add_argument("--out", required=True)
    figures.add_argument("--instance", required=True)
    figures.add_argument("--jobs", required=True)
    figures.add_argument("--rounds", type=int, default=1)
    sub.add_parser("names")
    options = parser.parse_args(argv)
    {"suite": check_suite, "failures": check_failures, "figures": check_figures,
     "names": check_names}[options.command](options)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
