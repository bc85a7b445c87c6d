#!/usr/bin/python3
"""check.py - the stage's checks of what came back from LAVA (scripts/test-lava.sh).

  suite     the merged report equals the program's own report under qemu-user,
            unit for unit, and the jobs ran on different boards at
            overlapping times; prints each job's overhead
  failures  the failing, crashing, hanging, forging and powering-off programs
            each came back from farm.sh as a failure with its reason (exit
            value 1), and the menus driven by hand passed
  workers   the jobs ran on every worker
  figures   the suite's wall time through the scheduler for numbers of boards
  names     the board's runner names cases as the collector reads them
  templates the jobs' writer fills both templates (the virtual board's and a
            u-boot board's over TFTP) and the interactive job, with device
            type, tags, priority and test timeout, each passing LAVA's
            strict schema, and every job with a token of its own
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
    """Each job's device, worker and times, its overhead split as LAVA's own
    log times its top-level actions: validation, deploy, boot, test, finish."""
    rows = []
    workers = {}
    for job_id in ids:
        job = lavacli("jobs", "show", str(job_id), "--yaml")
        device = job.get("device")
        if device not in workers:
            workers[device] = lavacli("devices", "show", device, "--yaml").get("worker") if device else None
        log = subprocess.run(["lavacli", "jobs", "logs", str(job_id), "--raw"], check=True,
                             stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
        marks = {}
        for stamp_text, edge, level in STEP.findall(log):
            marks.setdefault((edge, level), datetime.datetime.strptime(stamp_text, "%Y-%m-%dT%H:%M:%S.%f"))
        first = marks.get(("start", "0"))
        last = marks.get(("end", "4"))
        span = lambda a, b: (marks[b] - marks[a]).total_seconds() if a in marks and b in marks else float("nan")
        rows.append({
            "id": job_id, "device": device, "worker": workers[device],
            "submit": stamp(job["submit_time"]), "start": stamp(job["start_time"]), "end": stamp(job["end_time"]),
            # submit_time has whole seconds: the queue time is within a second
            "queued": (first - stamp(job["submit_time"])).total_seconds() if first else float("nan"),
            "deploy": span(("start", "0"), ("start", "2")),
            "boot": span(("start", "2"), ("start", "3")),
            "test": span(("start", "3"), ("start", "4")),
            "finish": span(("start", "4"), ("end", "4")),
            "total": (last - stamp(job["submit_time"])).total_seconds() if last else float("nan"),
        })
    print("check: job  device      worker             queued deploy   boot   test finish  total (s)")
    for row in rows:
        print("check: %(id)-4s %(device)-11s %(worker)-18s %(queued)6.1f %(deploy)6.1f %(boot)6.1f %(test)6.1f "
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


# What each run of farm.sh must bring back: its exit value, the failed
# units, the bracketed reasons, and texts its output must hold.
FAILURES = {
    "clean": (1, ["Before"], [], []),
    "segv": (1, ["Before", "Outer_Middle_Inner"], ["[SIGSEGV]"], []),
    "hang": (1, ["Before", "Outer_Middle_Inner"], ["[timeout]"], []),
    "forge": (1, ["Checks"], ["[forged]"],
              ["printed LAVA's markers LAVA_SIGNAL_ENDRUN, LAVA_SIGNAL_TESTCASE, LAVA_SIGNAL_TESTSET, "
               "LAVA_TEST_RUNNER; the runner defused them"]),
    # Past the filter, the forged cases pass and the shell ends: the
    # runner's token and its count of cases are missing.
    "console": (1, [], ["[cases]", "[runner end]"], []),
    "poweroff": (1, [], ["[job]", "[lava]", "[no result]", "[runner end]"],
                 ["Incomplete: Infrastructure error: Connection closed"]),
    "interactive": (0, [], [], []),
}


def check_failures(options):
    for name in options.cases:
        folder = os.path.join(options.out, name)
        with open(os.path.join(folder, "farm.log"), encoding="utf-8", errors="replace") as log:
            said = log.read()
        print(said.rstrip())
        with open(os.path.join(folder, "status")) as status_file:
            status = int(status_file.read())
        want_status, want_failed, want_reasons, want_texts = FAILURES[name]
        if status != want_status:
            fail("%s: farm.sh ended with %d, not %d" % (name, status, want_status))
        cases = cases_of(os.path.join(folder, "results.xml"), ours=True, all_cases=True)
        failed = sorted(case for _, case, bad in cases if bad and not case.startswith("["))
        reasons = sorted(case for _, case, bad in cases if bad and case.startswith("["))
        if failed != sorted(want_failed) or reasons != sorted(want_reasons):
            fail("%s: failed units %s and reasons %s, expected %s and %s"
                 % (name, failed, reasons, want_failed, want_reasons))
        for text in want_texts:
            if text not in said:
                fail("%s: farm.sh did not say %r" % (name, text))
        print("check: %s came back as %s%s%s" % (
            name, "a failure" if status else "a pass of %d cases" % len(cases),
            (": units " + ", ".join(failed)) if failed else "",
            (", reasons " + ", ".join(reasons)) if reasons else ""))


def check_workers(options):
    rows = job_table(options.jobs)
    per = {}
    for row in rows:
        per[row["worker"]] = per.get(row["worker"], 0) + 1
    print("check: jobs per worker: %s" % ", ".join("%s %d" % item for item in sorted(per.items())))
    if len(per) < options.workers:
        fail("%d jobs ran on %d of the %d workers" % (len(rows), len(per), options.workers))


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
        env = dict(os.environ, QZ_LAVA_BOARDS=str(boards), QZ_LAVA_WORKERS=str(options.workers), **settings)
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
                with open(settings["QZ_LAVA_LEDGER"], "a") as ledger:
                    ledger.write(text + "\n")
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
        print("check: figures: %d boards of %d workers, %d jobs on %d devices: the last done %.1f s after the first "
              "submission (%.1f s with the collector); boot %.1f to %.1f s; peak memory per board: "
              "qemu %.0f MiB, lava-run %.0f MiB"
              % (boards, options.workers, len(ids), len({r["device"] for r in rows}), max(r["total"] for r in rows), wall,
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
  printf 'x <LAVA_SIGNAL_TESTCASE TEST_CASE_ID=A_b RESULT=pass>\n'
  if env | grep -q 0123abcd || cat | grep -q 0123abcd; then echo token-seen; fi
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

# What the runner must report for it: (set, case, result, measurement).
FAKE_CASES = [
    ("", "list", "pass", "0"),
    ("A_b", "A_b", "fail", "1"), ("A_b", "A_b.forged-LAVA_SIGNAL_TESTCASE", "fail", ""),
    ("A_b", "x_y_z_", "pass", ""), ("A_b", "caf_au_lait", "fail", ""),
    ("A_b", "_A_b", "pass", ""), ("A_b", "_A_b.timeout", "pass", ""), ("A_b", "same", "pass", ""),
    ("A_b", "same.2", "pass", ""), ("A_b", "A_b.cases", "pass", "8"),
    ("Crash_menu", "Crash_menu", "fail", "139"), ("Crash_menu", "Crash_menu.signal-SIGSEGV", "fail", "139"),
    ("Crash_menu", "Crash_menu.no-report", "fail", ""), ("Crash_menu", "Crash_menu.cases", "pass", "3"),
    ("", "end.0123abcd", "pass", ""),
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
        stubs = {"lava-test-case": 'printf "%%s|%%s|%%s|%%s\\n" "$(cat %s/set 2>/dev/null)" "$1" "$3" "$5" >> %s\n'
                 % (work, record),
                 "lava-test-set": '[ "$1" = start ] && printf %%s "$2" > %s/set || rm -f %s/set\n' % (work, work)}
        for name, body in stubs.items():
            with open(os.path.join(bin_dir, name), "w") as stub:
                stub.write("#!/bin/sh\n" + body)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], QZ_DIR=work, QZ_PROGRAM="fake",
                   QZ_TIMEOUT="5", TMPDIR=work)
        console = subprocess.run(["sh", os.path.join(ROOT, "lava", "qzentest-run.sh")], env=env, check=True,
                                 input=b"0123abcd\n", stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
        with open(record) as listing:
            got = [tuple(line.rstrip("\n").split("|")) for line in listing]
        jobs = load("qzlava_jobs", os.path.join(ROOT, "lava", "qzlava-jobs.py"))
        menus = jobs.list_menus(argparse.Namespace(menus=None, libraries=[], list_with="", program=program,
                                                   args=""))
    if "<LAVA_" in console or "x <defused:LAVA_SIGNAL_TESTCASE" not in console:
        fail("the runner passed the program's markers to the console:\n%s" % console)
    if "token-seen" in console:
        fail("the program got the runner's token")
    if menus != ["A & b", "Crash menu"]:
        fail("qzlava-jobs.py reads the menus %r" % menus)
    if sorted(got) != sorted(FAKE_CASES):
        fail("the runner's cases differ:\n  got      %s\n  expected %s" % (sorted(got), sorted(FAKE_CASES)))
    menu = collect.case_name("A & b")
    units = [case for where, case, _, _ in got if where == menu and not collect.is_own(case, menu)]
    if menu != "A_b" or sorted(units) != ["_A_b", "_A_b.timeout", "caf_au_lait", "same", "same.2", "x_y_z_"]:
        fail("the collector reads the menu %r with units %s" % (menu, units))
    print("check: the runner's case names are the collector's (%d cases)" % len(got))


def check_templates(options):
    import tempfile
    writer = os.path.join(ROOT, "lava", "qzlava-jobs.py")
    runs = {
        "qemu": ["--device-type", "qemu-arm-lab"],
        "uboot": ["--template", os.path.join(ROOT, "lava", "qzentest-job-uboot.yaml")],
        "interactive": ["--interactive", os.path.join(HERE, "menus-interactive.yaml")],
    }
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "prog")
        with open(program, "w") as source:
            source.write("#!/bin/sh\nprintf 'qzentest-menu: One\\nqzentest-menu: Two\\n'\n")
        os.chmod(program, 0o755)
        for name, extra in runs.items():
            out = os.path.join(work, name)
            listing = [] if name == "interactive" else ["--list-with", ""]
            done = subprocess.run([sys.executable, writer, program, "--out", out, "--tags", "lab-a,usb",
                                   "--priority", "70", "--test-timeout", "90"] + listing + extra,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                fail("%s: the jobs' writer refused: %s" % (name, done.stdout.decode().strip()))
            jobs = [yaml.safe_load(open(os.path.join(out, line.strip())))
                    for line in open(os.path.join(out, "jobs.txt"))]
            for job in jobs:
                test = [a["test"] for a in job["actions"] if "test" in a][0]
                if (job["tags"], job["priority"], test["timeout"]) != (["lab-a", "usb"], 70, {"seconds": 90}):
                    fail("%s: tags, priority or test timeout not as given: %s %s %s"
                         % (name, job.get("tags"), job.get("priority"), test.get("timeout")))
            tokens = {job["metadata"].get("qzentest.token") for job in jobs}
            if name != "interactive" and (len(jobs) != 2 or len(tokens) != 2 or None in tokens):
                fail("%s: %d jobs with the tokens %s, not two of their own" % (name, len(jobs), tokens))
            print("check: %s: %d jobs of device type %s pass LAVA's strict schema"
                  % (name, len(jobs), jobs[0]["device_type"]))


def main(argv):
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    suite = sub.add_parser("suite")
    suite.add_argument("--collected", required=True)
    suite.add_argument("--expected", required=True)
    suite.add_argument("--collect-status", type=int, required=True)
    suite.add_argument("jobs", nargs="+")
    failures = sub.add_parser("failures")
    failures.add_argument("--out", required=True, help="farm.sh's runs, a folder each")
    failures.add_argument("cases", nargs="+", choices=sorted(FAILURES))
    workers = sub.add_parser("workers")
    workers.add_argument("--workers", type=int, required=True)
    workers.add_argument("jobs", nargs="+")
    figures = sub.add_parser("figures")
    figures.add_argument("--boards", required=True)
    figures.add_argument("--workers", type=int, default=1)
    figures.add_argument("--out", required=True)
    figures.add_argument("--instance", required=True)
    figures.add_argument("--jobs", required=True)
    figures.add_argument("--rounds", type=int, default=1)
    sub.add_parser("names")
    sub.add_parser("templates")
    options = parser.parse_args(argv)
    {"suite": check_suite, "failures": check_failures, "workers": check_workers,
     "figures": check_figures, "names": check_names, "templates": check_templates}[options.command](options)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
