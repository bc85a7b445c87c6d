#!/usr/bin/python3
"""qzlava-collect.py - collects the results of the LAVA jobs that
qzlava-jobs.py wrote (and lavacli submitted) into one JUnit report and one
verdict. It reads each job through lavacli: its state and health, its
definition (whose metadata names the menus it must report and the job's
token) and its test cases (the test sets that lava/qzentest-run.sh reported
on the board, and LAVA's own, the lava suite).

A menu passes only when its job completed, LAVA's own results for the job
all passed, the runner's end came back with the job's token (which the
program never sees), the set holds as many cases as the runner says it
reported, and the menu's case and all its units passed.

Exit value: 0 when every expected menu passed; 1 when one did not; 2 when
lavacli could not answer (after --retries tries with --retry-delay between).

In the report each menu is a <testsuite>, each unit a <testcase> named as
in LAVA; what has no unit of its own is a testcase in brackets: [exit value]
(the menu failed with no failed unit), [SIGxxx] and [timeout] (how the
program ended), [no report], [forged] (the program printed LAVA's markers,
which the runner defused), [no result] (no case of that menu came back),
[cases] (more or fewer cases than the runner reported), [runner end] (the
runner's end with the job's token never came), [lava] (one of LAVA's own
results failed, with LAVA's error type and message) and [job] (the job did
not complete, with LAVA's reason and, after a timeout, which one).
An interactive job (qzlava-jobs.py --interactive) is one <testsuite>
"interactive NAME" per script, a <testcase> per named command.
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
    return (name in (menu, menu + ".timeout", menu + ".no-report", menu + ".cases")
            or name.startswith((menu + ".signal-", menu + ".forged-")))


# What lavacli says when the server is away (down, restarting, behind a
# proxy that has no server to pass to): worth waiting for.
AWAY = re.compile(r"Unable to connect|Connection refused|Connection reset|RemoteDisconnected|"
                  r"timed out|ProtocolError|50[234] |Bad Gateway|Service Unavailable|"
                  r"Name or service not known|No route to host")


class Lava:
    def __init__(self, identity, uri, retries=6, delay=5.0):
        self.base = ["lavacli"] + (["--uri", uri] if uri else ["--identity", identity])
        self.retries, self.delay = retries, delay

    def run(self, *args):
        command = self.base + list(args)
        for attempt in range(1, self.retries + 1):
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            text = done.stdout.decode("utf-8", "replace")
            # lavacli says some errors on standard output with exit value 0.
            if done.returncode == 0 and not text.startswith(("Unable to", "Unknown identity")):
                return text
            said = (text.strip() + " " + done.stderr.decode("utf-8", "replace").strip()).strip()
            away = AWAY.search(said)
            if not away:
                raise RuntimeError("lavacli %s: %s" % (" ".join(args), said))
            if attempt == self.retries:
                break
            print("qzlava-collect: the server did not answer (%s); try %d of %d in %g s"
                  % (away.group(0).strip(), attempt + 1, self.retries, self.delay), file=sys.stderr)
            time.sleep(self.delay)
        raise RuntimeError("the server did not answer %d tries (lavacli %s: %s)"
                           % (self.retries, " ".join(args), said))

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


# LAVA names the action whose timeout ran out: "<action> timed out after N seconds".
TIMED_OUT = re.compile(r"^(\S+) timed out after (\d+) seconds")
TIMEOUTS = {"lava-test-shell": "the test action's timeout", "lava-test-interactive": "the test action's timeout",
            "auto-login-action": "the boot's timeout", "login-action": "the boot's timeout",
            "bootloader-commands": "the boot's timeout", "http-download": "the deploy's timeout"}


def lava_reasons(results, job, where):
    """LAVA's own account of a job: ([failed lava cases], reason text or None)."""
    own = [r for r in results if r.get("suite") == "lava"]
    failed = [r["name"] for r in own if r.get("result") not in ("pass", "skip")]
    ending = [r for r in own if r.get("name") == "job"]
    meta = (ending[0].get("metadata") or {}) if ending else {}
    reason = None
    if meta.get("error_msg") or meta.get("error_type"):
        reason = "%s error: %s" % (meta.get("error_type", "unknown"), meta.get("error_msg", ""))
        timed_out = TIMED_OUT.match(str(meta.get("error_msg", "")))
        if timed_out:
            reason += " (%s, %s s)" % (TIMEOUTS.get(timed_out.group(1), "the timeout of LAVA's action "
                                                    + timed_out.group(1)), timed_out.group(2))
    elif job.get("failure_comment"):
        reason = job["failure_comment"]
    if not own:
        failed = ["(none came back)"]
    return failed, reason


def collect_job(lava, job_id):
    """The menus of one job: [(title, [Case], where)]."""
    job = lava.yaml("jobs", "show", str(job_id), "--yaml")
    definition = yaml.safe_load(lava.run("jobs", "definition", str(job_id)))
    metadata = (definition or {}).get("metadata") or {}
    where = "job %s on %s" % (job_id, job.get("device") or "no device")
    results = lava.yaml("results", str(job_id), "--yaml") or []
    lava_failed, reason = lava_reasons(results, job, where)

    common = []  # what fails every menu of the job
    incomplete = job.get("state") != "Finished" or job.get("health") != "Complete"
    if incomplete:
        common.append(Case("[job]", "", "error", "%s: %s, %s%s" % (
            where, job.get("state"), job.get("health"), (": " + reason) if reason else ""), "job"))
    if lava_failed:
        common.append(Case("[lava]", "", "error", "LAVA's own results failed: %s%s (%s)" % (
            ", ".join(lava_failed), ("; " + reason) if reason and not incomplete else "", where), "lava"))

    if "qzentest.interactive" in metadata:
        return collect_interactive(json.loads(metadata["qzentest.interactive"]), results, common, where)
    try:
        titles = json.loads(metadata["qzentest.menus"])
        token = str(metadata["qzentest.token"])
    except (KeyError, TypeError, ValueError):
        raise RuntimeError("job %s has no qzentest.menus and qzentest.token metadata: "
                           "not written by qzlava-jobs.py" % job_id)
    ours = [r for r in results if SUITE.match(str(r.get("suite", "")))]
    outside = [r for r in ours if not (r.get("metadata") or {}).get("set")]
    if not any(r.get("name") == "end." + token and r.get("result") == "pass" for r in outside):
        common.append(Case("[runner end]", "", "error", "the runner's end with the job's token never came "
                           "back: the test shell ended before the runner did (%s)" % where, "runner-end"))
    listing = [r for r in outside if r.get("name") == "list"]
    listed_badly = listing and listing[0].get("result") != "pass"
    forged_listing = [r["name"][len("list.forged-"):] for r in outside if r.get("name", "").startswith("list.forged-")]

    menus = []
    for title in titles:
        menu = case_name(title)
        cases_of = [r for r in ours if (r.get("metadata") or {}).get("set") == menu]
        cases = []
        own = {}
        for r in cases_of:
            if is_own(r["name"], menu):
                own.setdefault(r["name"], []).append(r)
        units = [r for r in cases_of if r["name"] not in own]
        for unit in units:
            failed = unit.get("result") != "pass"
            cases.append(Case(unit["name"], title, "failure" if failed else None,
                              "%s %s" % (unit.get("result"), where)))
        menu_case = own.get(menu, [None])[0]
        if len(own.get(menu, [])) > 1:
            menu_case = {"result": "fail", "measurement": "twice"}
        forged = sorted(name[len(menu) + len(".forged-"):] for name in own if name.startswith(menu + ".forged-"))
        for name in sorted(own):
            what = name[len(menu) + 1:]
            first = own[name][0]
            if what.startswith("signal-"):
                signal = what[len("signal-"):]
                cases.append(Case("[%s]" % signal, title, "error",
                                  "the program ended by %s (%s)" % (signal, where), signal))
            elif what == "timeout":
                cases.append(Case("[timeout]", title, "error",
                                  "a unit ran longer than -timeout %s s (%s)"
                                  % (first.get("measurement"), where), "timeout"))
            elif what == "no-report":
                cases.append(Case("[no report]", title, "error",
                                  "the program left no JUnit report (%s)" % where, "no-report"))
        if forged or forged_listing:
            cases.append(Case("[forged]", title, "error",
                              "the program printed LAVA's markers %s; the runner defused them (%s)"
                              % (", ".join(forged + forged_listing), where), "forged"))
        if menu_case is None:
            why = "no case of this menu came back from %s" % where
            if listed_badly:
                why += "; the program's -list failed with %s" % listing[0].get("measurement")
            cases.append(Case("[no result]", title, "error", why, "no-result"))
        else:
            counted = own.get(menu + ".cases", [])
            came = len(cases_of) - len(counted)
            said = counted[0].get("measurement") if counted else None
            try:
                said = int(float(said))
            except (TypeError, ValueError):
                said = None
            if len(counted) != 1 or said != came:
                cases.append(Case("[cases]", title, "error", "%d cases came back for this menu, the runner "
                                  "reported %s (%s)" % (came, said if said is not None else "no count", where),
                                  "cases"))
            if menu_case.get("result") != "pass" and not any(c.kind for c in cases):
                cases.append(Case("[exit value]", title, "failure", "exit value %s (%s)"
                                  % (menu_case.get("measurement"), where), "exit-value"))
        cases += [Case(c.name, title, c.kind, c.message, c.reason) for c in common]
        menus.append((title, cases, where))
    return menus


def collect_interactive(names, results, common, where):
    """An interactive job: a suite per script, a case per named command
    (LAVA files them in the suite STAGE_NAME)."""
    menus = []
    for name in names:
        title = "interactive " + name
        suite = re.compile(r"^\d+_%s$" % re.escape(name))
        cases = [Case(r["name"], title, None if r.get("result") == "pass" else "failure",
                      "%s %s" % (r.get("result"), where))
                 for r in results if suite.match(str(r.get("suite", "")))]
        if not cases:
            cases.append(Case("[no result]", title, "error", "no command of this script came back from %s"
                              % where, "no-result"))
        cases += [Case(c.name, title, c.kind, c.message, c.reason) for c in common]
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
    parser.add_argument("--retries", type=int, default=6, metavar="N",
                        help="tries of each call while the server does not answer (default 6)")
    parser.add_argument("--retry-delay", type=float, default=5, metavar="SECONDS",
                        help="between those tries (default 5)")
    options = parser.parse_args(argv)
    if options.retries < 1 or options.retry_delay < 0:
        print("qzlava-collect: --retries must be 1 or more, --retry-delay 0 or more", file=sys.stderr)
        return 2
    lava = Lava(options.identity, options.uri, options.retries, options.retry_delay)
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
