#!/usr/bin/python3
# check-junit.py - runs the JUnit fixture program as a CI job does, in a
# scratch folder, and reads what it leaves as an importer would.
#   Report:    the report read as an importer does (tests/golden/reports.py)
#   Bytes:     -junit changes no byte of the console transcript or HTML report
#   Peers:     the attributes CI servers read, beside GoogleTest's and ctest's
#   Selection: -list, -list-tests, -run and their refusals
#   Discovery: the fixture's menus as qzentest_discover_tests made them ctest
#              tests, and no line that a program prints itself
#   Skips:     QZTEST_SKIP in the report, and in ctest through discovery
#   Strict:    -junit-strict of the fixture's hostile texts validates against junit-10.xsd
# Usage: check-junit.py CASE FIXTURE GTEST_PROGRAM [EMULATOR...]
#        check-junit.py Discovery FIXTURE CTEST BUILD_DIR
#        check-junit.py Skips SKIP_FIXTURE CTEST DISCOVERED_TESTS_FILE [EMULATOR...]
# Debian's interpreter on purpose: python3-junitparser is installed for it.
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "golden"))
import reports  # noqa: E402
from reports import Error, Failure, Skipped  # noqa: E402

CASE, FIXTURE, GTEST_PROGRAM = sys.argv[1:4]
EMULATOR = sys.argv[4:]
if CASE == "Skips":
    TESTS_FILE, EMULATOR = EMULATOR[0], EMULATOR[1:]
FAILED = []

# The fixture's titles, in the main menu's order, and the hostile texts as a
# parser must read them back: control bytes and bytes that are not UTF-8 each
# become U+FFFD; U+FFFE (three bytes) becomes three.
SPECIALS = 'Spaces and *?[]; $HOME "quotes" \\back'
TITLES = ["Alpha", "alpha*", "Beta", "Hostile <&>", SPECIALS]
R = "\ufffd"
HOSTILE = ("<b>&amp;\"'" + R * 3 + "[31m " + R + " " + R + "( " + R * 3 + " " + R * 3 +
           " \u00e9\u20ac\U0001f600 ]]> \r\t|")


def check(condition, what):
    if not condition:
        FAILED.append(what)
        print("FAILED: " + what)


def run(args, cwd, stdin=b"", program=None):
    """Runs the fixture (or another program) in cwd; returns exit value, stdout, stderr."""
    p = subprocess.run(EMULATOR + [program or FIXTURE] + args, cwd=cwd, input=stdin,
                       capture_output=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def suites_of(report):
    return {s.name: s for s in report}


def check_report(work):
    rc, out, err = run(["-auto", "-junit", "report.xml"], work)
    check(rc == 4, "a full run exits with its 4 failures, not %d" % rc)
    path = os.path.join(work, "report.xml")
    xml, complaint = reports.checked(path)
    check(xml is not None, "xmllint reads the report: %s" % complaint)
    if xml is None:
        return
    root = ET.parse(path).getroot()
    check(root.tag == "testsuites", "one testsuites element holds the run")
    check([s.name for s in xml] == TITLES, "one testsuite per menu, in the main menu's order: %s"
          % [s.name for s in xml])
    suites = suites_of(xml)

    # tests, failures, errors and the testcases of each suite.
    expected = {
        "Alpha": (2, 0, ["outer / inner", "outer / slow", "outer", "group / leaf a", "group / leaf b", "empty"]),
        "alpha*": (0, 0, ["star"]),
        "Beta": (1, 0, ["beta", "(no unit)"]),
        "Hostile <&>": (1, 0, ["<b>&\"'" + HOSTILE]),
        SPECIALS: (0, 0, ["special"]),
    }
    for title, (failures, errors, names) in expected.items():
        s = suites[title]
        got = [c.name for c in s]
        check(got == names, "%s: testcases %s, expected %s" % (title, got, names))
        check((s.tests, s.failures, s.errors, s.skipped) == (len(names), failures, errors, 0),
              "%s: tests/failures/errors/skipped %s" % (title, (s.tests, s.failures, s.errors, s.skipped)))
        check(all(c.classname == title for c in s), "%s: classname is the menu's title" % title)
        check(re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$", s.timestamp or ""), "%s: timestamp %r" % (title, s.timestamp))
        check(s.hostname == os.uname().nodename, "%s: hostname %r" % (title, s.hostname))
    total = root.attrib
    check((int(total["tests"]), int(total["failures"]), int(total["errors"])) == (11, 4, 0),
          "testsuites totals %s" % dict(total))
    check(int(total["assertions"]) == 12, "testsuites assertions %s" % total.get("assertions"))

    # Failures: the console's line of each, exactly, and the message after it.
    console = [line for line in out.decode("utf-8", "replace").split("\n") if line.startswith("fixture.cpp(")]
    alpha = {c.name: c for c in suites["Alpha"]}
    beta = {c.name: c for c in suites["Beta"]}
    hostile = list(suites["Hostile <&>"])[0]
    for case, want in ((alpha["outer"], "fixture.cpp(107) : error: 2 + 2 != 5 : got 4"),
                       (alpha["outer / inner"], "fixture.cpp(113) : error: 1 > 2 : inner failed"),
                       (beta["(no unit)"], "fixture.cpp(156) : error:  : loose")):
        got = [(f.message, f.text) for f in reports.results(case, Failure)]
        check(got == [(want, want + "\n")], "%s: failure %s, expected %r" % (case.name, got, want))
        check(want in console, "%s: the failure reads as the console's line %r" % (case.name, want))
    want = "fixture.cpp(169) : error: HOSTILE[0] == 'x' : message " + HOSTILE
    got = [(f.message, f.text) for f in reports.results(hostile, Failure)]
    check(got == [(want, want + "\n")], "hostile failure read back as %r" % got)
    check(hostile.system_out == "info " + HOSTILE + "\n", "hostile info read back as %r" % hostile.system_out)
    check(all(not reports.results(c, Failure)
              for c in (alpha["outer / slow"], alpha["empty"], alpha["group / leaf a"])),
          "passing units have no failure")

    # Information messages; those of a unit that only holds others go to the suite.
    check(alpha["outer"].system_out == "outer says hi\n", "outer's info: %r" % alpha["outer"].system_out)
    alpha_out = root.find("testsuite[@name='Alpha']/system-out")
    check(alpha_out is not None and alpha_out.text == "group note\n", "the holding unit's info is the suite's")

    # Times: a unit's own run time, without the units inside it.
    slow, outer = float(alpha["outer / slow"].time), float(alpha["outer"].time)
    check(slow >= 0.06, "the slow unit's time %s covers its 60 ms" % slow)
    check(outer < slow, "outer's own time %s leaves out the slow unit inside it (%s)" % (outer, slow))
    # Suites and the run have milliseconds, testcases microseconds.
    check(float(suites["Alpha"].time) + 0.001 > slow, "the suite's time covers its units")
    check(float(total["time"]) >= float(suites["Alpha"].time), "the run's time covers its suites")
    for s in xml:
        for c in s:
            check(float(c.time) >= 0, "%s: time %s" % (c.name, c.time))


def check_bytes(work):
    """Console and HTML of a run are the same with -junit as without."""
    for args in (["-auto"], ["-auto", "-html"]):
        plain = os.path.join(work, "plain")
        junit = os.path.join(work, "junit")
        for d in (plain, junit):
            os.makedirs(d, exist_ok=True)
        a = run(args, plain)
        b = run(args + ["-junit", "r.xml"], junit)
        check(a[0] == b[0] == 4, "%s: exit values %d and %d" % (args, a[0], b[0]))
        check(a[1] == b[1], "%s: the console bytes are the same with -junit" % args)
        if "-html" in args:
            with open(os.path.join(plain, "UnitTestResults.html"), "rb") as f1, \
                    open(os.path.join(junit, "UnitTestResults.html"), "rb") as f2:
                check(f1.read() == f2.read(), "the HTML report is the same with -junit")
        check(os.path.getsize(os.path.join(junit, "r.xml")) > 0, "%s: the report is written beside" % args)

    # A person's run: picks Alpha twice, leaves; the report is written when
    # the main menu ends, the second run adding to the same suite.
    rc, out, err = run(["-junit", "person.xml"], work, stdin=b"1\n1\n0\n")
    check(rc == 4, "the person's two runs of Alpha exit with their 4 failures, not %d" % rc)
    suites = suites_of(reports.read(os.path.join(work, "person.xml")))
    check(list(suites) == ["Alpha"], "only the menu the person ran is in the report: %s" % list(suites))
    check((suites["Alpha"].tests, suites["Alpha"].failures) == (12, 4), "its 6 testcases twice")

    # A report that cannot be created: said at once, nothing runs.
    rc, out, err = run(["-auto", "-junit", "no/such/folder/r.xml"], work)
    check(rc == 2 and out == b"", "an impossible report path runs nothing and exits 2 (%d)" % rc)
    check(b"cannot create the JUnit report 'no/such/folder/r.xml'" in err, "and says why: %r" % err)


def attributes(path):
    """The attribute names of each element kind of a JUnit file."""
    names = {}
    for elem in ET.parse(path).getroot().iter():
        names.setdefault(elem.tag, set()).update(elem.attrib)
    return names


def check_peers(work):
    """Every attribute that CI servers read and that GoogleTest or ctest
    write is in our report too, in the same form."""
    run(["-auto", "-junit", "ours.xml"], work)
    run(["--gtest_output=xml:" + os.path.join(work, "gtest.xml")], work, program=GTEST_PROGRAM)
    project = os.path.join(work, "ctest-project")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.16)\nproject(p NONE)\nenable_testing()\n"
                "add_test(NAME passes COMMAND true)\nadd_test(NAME fails COMMAND false)\n")
    subprocess.run(["cmake", "-S", project, "-B", os.path.join(project, "b")], capture_output=True, check=True)
    subprocess.run(["ctest", "--test-dir", os.path.join(project, "b"), "--output-junit",
                    os.path.join(work, "ctest.xml")], capture_output=True)
    ours = attributes(os.path.join(work, "ours.xml"))
    # What Jenkins, GitLab and the like read of each element.
    read = {
        "testsuites": {"name", "tests", "failures", "errors", "time", "timestamp"},
        "testsuite": {"name", "tests", "failures", "errors", "skipped", "time", "timestamp", "hostname"},
        "testcase": {"name", "classname", "time", "file"},
        "failure": {"message", "type"},
    }
    for peer in ("gtest", "ctest"):
        theirs = attributes(os.path.join(work, peer + ".xml"))
        for tag, wanted in read.items():
            missing = (theirs.get(tag, set()) & wanted) - ours.get(tag, set())
            check(not missing, "%s: %s writes %s, we do not" % (tag, peer, sorted(missing)))
    for peer in ("ours", "gtest", "ctest"):
        root = ET.parse(os.path.join(work, peer + ".xml")).getroot()
        for elem in root.iter():
            if "time" in elem.attrib:
                check(re.match(r"^\d+(\.\d+)?$", elem.attrib["time"]), "%s: time %r in seconds" % (peer, elem.attrib["time"]))
            if "timestamp" in elem.attrib:
                check(re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", elem.attrib["timestamp"]),
                      "%s: timestamp %r in ISO 8601" % (peer, elem.attrib["timestamp"]))
        # classname names the group of a testcase: GoogleTest's suite, as ours.
        if peer != "ctest":
            for suite in root.iter("testsuite"):
                for case in suite.iter("testcase"):
                    check(case.get("classname") == suite.get("name"), "%s: classname of %r" % (peer, case.get("name")))


SELECTION = [
    # arguments, expected exit value, the menus that run (or are listed)
    (["-list"], 0, TITLES),
    (["-list", "-run", "b*", "-run", "H*"], 0, ["Beta", "Hostile <&>"]),
    (["-list", "-run", "*"], 0, TITLES),
    (["-list", "-run", "a*l*a"], 0, ["Alpha"]),         # '*' gives back what it took
    (["-list", "-run", "*a*"], 0, ["Alpha", "alpha*", "Beta", SPECIALS]),
    (["-run", "alpha"], 2, ["Alpha"]),                  # no wildcard: the title, case ignored
    (["-run", "alpha*"], 0, ["alpha*"]),                # an exact title: its own menu only
    (["-run", "ALPHA*"], 2, ["Alpha", "alpha*"]),       # not exact: a pattern
    (["-run", "?ETA"], 1, ["Beta"]),
    (["-run", SPECIALS], 0, [SPECIALS]),
    (["-run", "*\"quotes\"*"], 0, [SPECIALS]),
    (["-run", "beta", "-run", "Beta", "-auto"], 1, ["Beta"]),  # selected twice, run once
]


def menus_run(out):
    """The suites a run's report shows, from the console's unit lines."""
    names = {"outer": "Alpha", "star": "alpha*", "beta": "Beta", "special": SPECIALS}
    ran = []
    for line in out.decode("utf-8", "replace").split("\n"):
        m = re.match(r"^===> Starting tests for: '(.*)'$", line)
        if m and (m.group(1) in names or m.group(1).startswith("<b>")):
            ran.append(names.get(m.group(1), "Hostile <&>"))
    return ran


def check_selection(work):
    for args, want_rc, want in SELECTION:
        rc, out, err = run(args, work)
        got = out.decode("utf-8").split("\n")[:-1] if "-list" in args else menus_run(out)
        check(rc == want_rc and got == want, "%s: exit %d and %s, expected %d and %s" % (args, rc, got, want_rc, want))
        if "-list" in args:
            check(err == b"", "%s: nothing on standard error: %r" % (args, err))
    # -list-tests: the same titles, each behind the mark that discovery looks for.
    for args, want in ((["-list-tests"], TITLES), (["-run", "b*", "-list-tests"], ["Beta"])):
        rc, out, err = run(args, work)
        marked = "".join("qzentest-menu: %s\n" % title for title in want).encode()
        check(rc == 0 and out == marked and err == b"", "%s: exit %d, %r %r" % (args, rc, out, err))
    # A pattern that selects nothing: named on standard error, nothing runs.
    for args in (["-run", "nothing*"], ["-list", "-run", "Beta", "-run", "zeta"], ["-auto", "-run", "alpha?x"],
                 ["-list", "-run", "?"]):
        rc, out, err = run(args + ["-junit", "unused.xml"], work)
        bad = args[-1]
        check(rc == 2 and out == b"", "%s: exit 2 and nothing run (%d, %r)" % (args, rc, out[:80]))
        check(err == ("qzJUnitFixture: no menu matches -run '%s'\n" % bad).encode(), "%s: stderr %r" % (args, err))
        check(not os.path.exists(os.path.join(work, "unused.xml")), "%s: no report is made" % args)
    rc, out, err = run(["-run"], work)
    check(rc == 2 and b"option '-run' needs a PATTERN after it" in err, "-run without a pattern is refused")
    # The report's path left out: no file named after the next option, no run for a person.
    rc, out, err = run(["-junit", "-auto"], work, stdin=b"1\n0\n")
    check(rc == 2 and out == b"" and not os.path.exists(os.path.join(work, "-auto")),
          "-junit -auto: exit 2, nothing run or made (%d, %r)" % (rc, out[:80]))
    check(err.startswith(b"qzJUnitFixture: option '-junit' needs a FILE after it, not the option '-auto'\n"), "-junit -auto: %r" % err[:120])
    rc, out, err = run(["-help"], work)
    for option in (b"-junit FILE", b"-list", b"-run PATTERN"):
        check(rc == 0 and option in out, "-help names %s" % option.decode())


def check_strict(work):
    """The strict form of every case the fixture has, hostile texts and a
    failure outside any unit included, is valid by the schema."""
    schema = os.path.join(os.path.dirname(os.path.abspath(__file__)), "junit-10.xsd")
    rc, out, err = run(["-auto", "-junit-strict", "strict.xml"], work)
    check(rc == 4, "a strict run exits with its 4 failures, not %d" % rc)
    complaint = reports.lint(os.path.join(work, "strict.xml"), schema)
    check(complaint == "", "junit-10.xsd takes the strict form: %s" % complaint[-2000:])
    # The default form is what GoogleTest's readers take, not that schema.
    run(["-auto", "-junit", "default.xml"], work)
    complaint = reports.lint(os.path.join(work, "default.xml"), schema)
    check("assertions" in complaint, "the default form has attributes the schema lacks")


def check_discovery(work):
    """ctest holds one test per menu, each running its menu alone."""
    ctest, build = GTEST_PROGRAM, EMULATOR[0]
    shown = subprocess.run([ctest, "--test-dir", build, "-R", "^fixture[.]", "--show-only=json-v1"],
                           capture_output=True, check=True)
    tests = json.loads(shown.stdout)["tests"]
    check([t["name"] for t in tests] == ["fixture." + t for t in TITLES],
          "one test per menu, in order: %s" % [t["name"] for t in tests])
    exits = {"Alpha": 2, "alpha*": 0, "Beta": 1, "Hostile <&>": 1, SPECIALS: 0}
    report_files = set()
    for test, title in zip(tests, TITLES):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        check(props.get("RESOURCE_LOCK") == ["qzJUnitFixture"] and props.get("LABELS") == ["discovered"],
              "%s: PROPERTIES set" % title)
        check(props.get("WILL_FAIL", False) is (exits[title] != 0),
              "%s: ctest expects the run to %s" % (title, "fail" if exits[title] else "pass"))
        command = test["command"]
        at = command.index("-auto")
        check(command[at:at + 4] == ["-auto", "-run", title, "-html"], "%s: runs %s" % (title, command[at:]))
        report = command[command.index("-junit") + 1]
        report_files.add(report)
        env = dict(os.environ)
        env.update(e.split("=", 1) for e in props.get("ENVIRONMENT", []))
        p = subprocess.run(command, cwd=props["WORKING_DIRECTORY"], env=env, capture_output=True, timeout=300)
        check(p.returncode == exits[title], "%s: exit %d, expected %d" % (title, p.returncode, exits[title]))
        check(env.get("QZ_TELNET_PORT") == "0", "%s: runs without telnet" % title)
        check(list(suites_of(reports.read(report))) == [title], "%s: its report holds its menu alone" % title)
    check(len(report_files) == len(TITLES), "one report file per test")
    # The lines a program prints around MainMenu are no tests (ctest runs these two).
    shown = subprocess.run([ctest, "--test-dir", build, "-R", "^noisy[.]", "--show-only=json-v1"],
                           capture_output=True, check=True)
    names = [t["name"] for t in json.loads(shown.stdout)["tests"]]
    check(names == ["noisy.-5 dB", "noisy.Gain"], "the noisy program's menus alone are tests: %s" % names)


# The skip fixture's menus: testcase, and its outcome: a skip's message, or
# "failure". A unit that only holds others has no testcase.
SKIP_SUITES = {
    "CAN bus": [("send", "no CAN bus"), ("receive / filters", "no CAN bus: 4 filters untested")],
    "Mixed": [("calibration", None), ("sensors / humidity", "sensor HDC1080 absent"), ("sensors", None),
              ("twice", "no board")],
    "Outside units": [("(no unit)", "no board attached")],
    "Skip then fail": [("late failure", "failure"), ("early failure", "failure"), ("outer / inner", "failure"),
                       ("outer", "rest needs the board")],
}
# What ctest makes of each menu's discovered test: a menu whose every unit
# skipped is skipped, one with a failure fails whatever it skipped.
SKIP_CTEST = {"CAN bus": "skipped", "Mixed": "passed", "Outside units": "skipped", "Skip then fail": "failed"}


def check_skips(work):
    rc, out, err = run(["-auto", "-junit", "skips.xml"], work)
    check(rc == 3, "a skip is no failure: the exit value counts the 3 failures, not %d" % rc)
    check(b"*** Every unit test skipped" not in out, "a run with passes and failures does not claim all skipped")
    path = os.path.join(work, "skips.xml")
    report, complaint = reports.checked(path)
    check(report is not None, "xmllint reads the report: %s" % complaint)
    if report is None:
        return
    suites = suites_of(report)
    check(list(suites) == list(SKIP_SUITES), "suites %s" % list(suites))
    for title, cases in SKIP_SUITES.items():
        s = suites[title]
        got = []
        for c in s:
            skips = [r.message for r in reports.results(c, Skipped)]
            failures = reports.results(c)
            check(not (skips and failures), "%s / %s: a failed testcase holds no skipped element" % (title, c.name))
            got.append((c.name, "failure" if failures else skips[0] if len(skips) == 1 else None))
        check(got == cases, "%s: testcases %s, expected %s" % (title, got, cases))
        want = (len(cases), sum(o == "failure" for _, o in cases), 0, sum(o not in (None, "failure") for _, o in cases))
        check((s.tests, s.failures, s.errors, s.skipped) == want,
              "%s: tests/failures/errors/skipped %s, expected %s" % (title, (s.tests, s.failures, s.errors, s.skipped), want))
    total = ET.parse(path).getroot().attrib
    check((total["tests"], total["failures"], total["errors"], total["skipped"]) == ("11", "3", "0", "6"),
          "testsuites totals %s" % dict(total))

    # ctest runs the menus as discovery made them tests (disabled in the
    # build, enabled in a folder of our own) and shows each outcome.
    folder = os.path.join(work, "ctest")
    os.makedirs(folder)
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        f.write("include([==[%s]==])\n" % TESTS_FILE)
        for title in SKIP_CTEST:
            f.write("set_tests_properties([==[skips.%s]==] PROPERTIES DISABLED FALSE)\n" % title)
    report = os.path.join(work, "ctest.xml")
    p = subprocess.run([GTEST_PROGRAM, "--test-dir", folder, "--output-junit", report], capture_output=True,
                       timeout=300)
    console = p.stdout.decode(errors="replace")
    check(p.returncode != 0, "the failing menu fails ctest")
    # ctest's report is one testsuite; a skip is a skipped element in its testcase.
    cases = {c.get("name"): c for c in ET.parse(report).getroot().iter("testcase")} if os.path.exists(report) else {}
    for title, want in SKIP_CTEST.items():
        c = cases.get("skips." + title)
        got = None if c is None else ("skipped" if c.find("skipped") is not None else
                                      "failed" if c.find("failure") is not None else "passed")
        check(got == want, "ctest: skips.%s %s, expected %s" % (title, got, want))
        shown = {"skipped": "***Skipped", "passed": "Passed", "failed": "***Failed"}[want]
        check(re.search(r"skips\.%s \.+ *%s" % (re.escape(title), re.escape(shown)), console),
              "ctest's console shows skips.%s as %s" % (title, shown))
    check("The following tests did not run:" in console, "ctest lists the skipped tests:\n" + console)


def main():
    with tempfile.TemporaryDirectory() as work:
        {"Report": check_report, "Bytes": check_bytes, "Peers": check_peers, "Selection": check_selection,
         "Strict": check_strict, "Discovery": check_discovery, "Skips": check_skips}[CASE](work)
    print("%s: %s" % (CASE, "%d failed" % len(FAILED) if FAILED else "all passed"))
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
