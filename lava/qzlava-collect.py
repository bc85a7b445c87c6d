#!/usr/bin/python3
"""qzlava-collect.py - collects the results of the LAVA jobs that
qzlava-jobs.py wrote (and lavacli submitted) into one JUnit report and one
verdict. It reads each job through lavacli: its state and health, its
definition (whose metadata names the menus it must report) and its test
cases (the test sets that lava/qzentest-run.sh reported on the board).

Exit value: 0 when every job completed and every expected menu reported
every unit passing; 1 when a case failed, a job did not complete or an
expected menu has no result; 2 when lavacli could not answer.

In the report each menu is a <testsuite>, each unit a <testcase> named as
in LAVA; what has no unit of its own is a testcase in brackets: [exit value]
(the menu failed with no failed unit), [SIGxxx] and [timeout] (how the
program ended), [no report], [no result] (no case of that menu came back),
[job] (the job did not complete).
"""
import argparse
import json
import re
import subprocess
import sys
import time
from xml.sax.saxutils import quoteattr

import yaml

SUITE = re.compile(r"^\d+_qzentest$")


def case_name(text):
    """As qzentest-run.sh names a case: runs of other characters become '_'."""
    return re.sub(r"[^A-Za-z0-9._-]+", "_", text).encode("utf-8")[:96].decode("utf-8", "ignore")


def is_own(name, menu):
    """The menu's own cases, as qzentest-run.sh names them (units step aside)."""
    return name in (menu, menu + ".timeout", menu + ".no-report") or name.startswith(menu + ".signal-")


class Lava:
    def __init__(self, identity, uri):
        self.base = ["lavacli"] + (["--uri", uri] if uri else ["--identity", identity])

    def run(self, *args):
        command = self.base + list(args)
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        text = done.stdout.decode("utf-8", "replace")
        # lavacli says some errors on standard output with exit value 0.
        if done.returncode != 0 or text.startswith(("Unable to", "Unknown identity")):
            raise RuntimeError("lavacli %s: %s%s" % (" ".join(args), text.strip(),
                                                      done.stderr.decode("utf-8", "replace").strip()))
        return text

    def yaml(self, *args):
        return yaml.safe_load(self.run(*args))


class Case:
    def __init__(self, name, classname, kind=None, message="", reason=None):
        self.name, self.classname = name, classname
        self.kind, self.message, self.reason = kind, message, reason  # kind: failure, error

    def xml(self):
        head = "    <testcase name=%s classname=%s" % (quoteattr(self.name), quoteattr(self.classname))
        if not self.kind:
            return head + "/>\n"
        return "%s>\n      <%s message=%s type=%s/>\n    </testcase>\n" % (
            head, self.kind, quoteattr(self.message), quoteattr(self.reason or self.kind))


def collect_job(lava, job_id):
    """The menus of one job: [(title, [Case], where)]."""
    job = lava.yaml("jobs", "show", str(job_id), "--yaml")
    definition = yaml.safe_load(lava.run("jobs", "definition", str(job_id)))
    metadata = (definition or {}).get("metadata") or {}
    try:
        titles = json.loads(metadata["qzentest.menus"])
    except (KeyError, TypeError, ValueError):
        raise RuntimeError("job %s has no qzentest.menus metadata: not written by qzlava-jobs.py" % job_id)
    where = "job %s on %s" % (job_id, job.get("device") or "no device")
    results = lava.yaml("results", str(job_id), "--yaml") or []
    ours = [r for r in results if SUITE.match(str(r.get("suite", "")))]

    job_problem = None
    if job.get("state") != "Finished" or job.get("health") != "Complete":
        job_problem = "%s: %s, %s%s" % (where, job.get("state"), job.get("health"),
                                        (": " + job["failure_comment"]) if job.get("failure_comment") else "")
    listing = [r for r in ours if r.get("name") == "list" and not (r.get("metadata") or {}).get("set")]
    listed_badly = listing and listing[0].get("result") != "pass"

    menus = []
    for title in titles:
        menu = case_name(title)
        cases_of = [r for r in ours if (r.get("metadata") or {}).get("set") == menu]
        cases = []
        own = {r["name"]: r for r in cases_of if is_own(r["name"], menu)}
        units = [r for r in cases_of if r["name"] not in own]
        for unit in units:
            failed = unit.get("result") != "pass"
            cases.append(Case(unit["name"], title, "failure" if failed else None,
                              "%s %s" % (unit.get("result"), where)))
        menu_case = own.get(menu)
        reasons = [name for name in own if name != menu]
        for name in sorted(reasons):
            what = name[len(menu) + 1:]
            if what.startswith("signal-"):
                signal = what[len("signal-"):]
                cases.append(Case("[%s]" % signal, title, "error",
                                  "the program ended by %s (%s)" % (signal, where), signal))
            elif what == "timeout":
                cases.append(Case("[timeout]", title, "error",
                                  "a unit ran longer than -timeout %s s (%s)"
                                  % (own[name].get("measurement"), where), "timeout"))
            elif what == "no-report":
                cases.append(Case("[no report]", title, "error",
                                  "the program left no JUnit report (%s)" % where, "no-report"))
        if menu_case is None:
            why = "no case of this menu came back from %s" % where
            if listed_badly:
                why += "; the program's -list failed with %s" % listing[0].get("measurement")
            cases.append(Case("[no result]", title, "error", why, "no-result"))
        elif menu_case.get("result") != "pass" and not any(c.kind for c in cases):
            cases.append(Case("[exit value]", title, "failure", "exit value %s (%s)"
                              % (menu_case.get("measurement"), where), "exit-value"))
        if job_problem:
            cases.append(Case("[job]", title, "error", job_problem, "job"))
        menus.append((title, cases, where))
    return menus


def write_junit(path, menus):
    tests = sum(len(cases) for _, cases, _ in menus)
    failures = sum(1 for _, cases, _ in menus for c in cases if c.kind == "failure")
    errors = sum(1 for _, cases, _ in menus for c in cases if c.kind == "error")
    with open(path, "w", encoding="utf-8") as report:
        report.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        report.write('<testsuites name="qzlava" tests="%d" failures="%d" errors="%d">\n'
                     % (tests, failures, errors))
        for title, cases, where in menus:
            report.write('  <testsuite name=%s tests="%d" failures="%d" errors="%d" hostname=%s>\n' % (
                quoteattr(title), len(cases), sum(1 for c in cases if c.kind == "failure"),
                sum(1 for c in cases if c.kind == "error"), quoteattr(where)))
            for case in cases:
                report.write(case.xml())
            report.write("  </testsuite>\n")
        report.write("</testsuites>\n")


def main(argv):
    parser = argparse.ArgumentParser(description="Collect qzenTest jobs from LAVA into one JUnit report.")
    parser.add_argument("jobs", nargs="+", help="job ids (as lavacli jobs submit prints them)")
    who = parser.add_mutually_exclusive_group()
    who.add_argument("--identity", "-i", default="default", help="lavacli identity (default: default)")
    who.add_argument("--uri", help="lavacli --uri, instead of an identity")
    parser.add_argument("--junit", metavar="FILE", help="write the merged JUnit report there")
    parser.add_argument("--wait", type=int, default=0, metavar="SECONDS",
                        help="first wait up to this long for the jobs to finish")
    options = parser.parse_args(argv)
    lava = Lava(options.identity, options.uri)
    try:
        ids = [str(int(job)) for job in options.jobs]
    except ValueError:
        print("qzlava-collect: job ids are numbers", file=sys.stderr)
        return 2
    try:
        deadline = time.monotonic() + options.wait
        for job_id in ids:
            while (lava.yaml("jobs", "show", job_id, "--yaml").get("state") != "Finished"
                   and time.monotonic() < deadline):
                time.sleep(1)
        menus = []
        for job_id in ids:
            menus += collect_job(lava, job_id)
    except RuntimeError as exc:
        print("qzlava-collect: %s" % exc, file=sys.stderr)
        return 2
    if options.junit:
        write_junit(options.junit, menus)
    bad = 0
    for title, cases, where in menus:
        failed = [c for c in cases if c.kind]
        bad += len(failed)
        print("%s %s (%s): %d cases%s" % ("FAIL" if failed else "PASS", title, where, len(cases),
                                           "".join("\n    %s %s: %s" % (c.kind, c.name, c.message)
                                                   for c in failed)))
    print("qzlava-collect: %d menus from %d jobs, %d failed cases" % (len(menus), len(ids), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
