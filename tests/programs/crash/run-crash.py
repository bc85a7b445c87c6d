#!/usr/bin/python3
# run-crash.py - the crash cases: runs the crash program for one case, with
# standard output to a file, once on the console and once with -html, and
# checks what a crash leaves: standard output and report against the goldens
# <golden>/<case>.out, <case>.html.out and <case>.html (raw, or as a prefix
# where the rest is best effort), the report's form, the end by the
# expected signal and the time it took. The telnet case also compares what
# a client on a private port received with <case>.client. The comparisons
# are the golden driver's (tests/golden/golden.py), QZ_GOLDEN_REGENERATE=1
# included. The table below is the one list of cases: --list prints it.
# Usage: run-crash.py CASE GOLDEN_DIR PROGRAM [EMULATOR...]
#        run-crash.py --list
import html.parser
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "golden"))
import golden as golden_driver  # noqa: E402
import reports  # noqa: E402

# case: (program arguments, expected status as subprocess gives it: minus
# the signal, or the exit value; golden name; golden only a prefix)
# A crash must end within the watchdog's 1.5 s; the bound leaves room for
# a slow emulator. "hang" waits out its 1 s timeout first.
CASES = {
    "segv": (["segv", "-auto"], -signal.SIGSEGV, "segv", False),
    "abort": (["abort", "-auto"], -signal.SIGABRT, "abort", False),
    "recursion": (["recursion", "-auto"], -signal.SIGSEGV, "recursion", False),
    "fpe": (["fpe", "-auto"], -signal.SIGFPE, "fpe", False),
    "bus": (["bus", "-auto"], -signal.SIGBUS, "bus", False),
    "free": (["free", "-auto"], -signal.SIGABRT, "free", True),
    "outside": (["outside", "-auto"], -signal.SIGSEGV, "outside", False),
    "hang": (["hang", "-auto", "-timeout", "1"], -signal.SIGALRM, "hang", False),
    "telnet": (["telnet"], -signal.SIGSEGV, "telnet", False),
    "clean": (["clean", "-auto"], 1, "clean", False),
    "clean_timeout": (["clean", "-auto", "-timeout", "30"], 1, "clean", False),
    # The time restarts whenever a unit starts or ends: 1.8 s in all.
    "steps": (["steps", "-auto", "-timeout", "1"], 1, "steps", False),
    # Killed from outside while it hangs: the lines the engine printed are
    # in the file already, although nothing flushed at the end.
    "hang_killed": (["hang", "-auto"], -signal.SIGKILL, "hang_killed", False),
    # A person's run is not timed.
    "slow_interactive": (["slow", "-timeout", "1"], 1, "slow_interactive", False),
}
# A run of this case killed once its standard output holds this text.
KILL_AFTER = {"hang": b"about to run 'hang'\n"}
# What standard error must hold, by case.
STDERR_HAS = {"slow_interactive": b"note: -timeout applies to unattended runs (-auto) only; ignored\n"}
# The <error> type the JUnit report must give, by case; cases named here or
# in JUNIT_CLEAN also run with -junit.
JUNIT_ERROR = {"segv": "SIGSEGV", "abort": "SIGABRT", "recursion": "SIGSEGV", "fpe": "SIGFPE", "bus": "SIGBUS",
               "outside": "SIGSEGV", "hang": "timed out after 1 s"}
JUNIT_CLEAN = ("clean", "clean_timeout", "steps")
BOUND_SECONDS = 10
SAFETY_NET_SECONDS = 60

failures = []


def fail(text):
    failures.append(text)
    print(text)


def compare(golden, actual, label, prefix):
    if not golden_driver.compare(golden, actual, label, prefix):
        failures.append(label)


class Tags(html.parser.HTMLParser):
    def __init__(self):
        html.parser.HTMLParser.__init__(self, convert_charrefs=True)
        self.starts, self.ends, self.after = [], [], ""

    def handle_starttag(self, tag, attrs):
        self.starts.append(tag)

    def handle_endtag(self, tag):
        self.ends.append(tag)

    def handle_data(self, data):
        if self.ends[-2:] == ["body", "html"]:
            self.after += data


def check_report(report, crashed):
    """The report is one document: it opens with <HTML>, closes with
    </BODY></HTML> and nothing follows; a crash is in it with the summary."""
    parser = Tags()
    parser.feed(report.decode("latin-1"))
    parser.close()
    if parser.starts[:1] != ["html"] or parser.starts.count("html") != 1:
        fail("report does not open with one <HTML>")
    if parser.ends[-2:] != ["body", "html"] or parser.after:
        fail("report does not end with </BODY></HTML>")
    if crashed and b"<div_error>***&nbsp;" not in report:
        fail("report shows no crash")
    if b"Unit&nbsp;test&nbsp;summary:" not in report:
        fail("report has no grand total")


def run(program, emulator, arguments, work, telnet_port=None):
    """Returns (exit status as subprocess gives it, seconds, client bytes)."""
    env = dict(os.environ, QZ_TELNET_PORT=str(telnet_port or 0), QZ_TELNET_ADDRESS="127.0.0.1")
    def no_core():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    started = time.monotonic()
    with open(os.path.join(work, "stdout"), "wb") as out, open(os.path.join(work, "stderr"), "wb") as err:
        p = subprocess.Popen(emulator + [program] + arguments, cwd=work, stdin=subprocess.PIPE,
                             stdout=out, stderr=err, env=env, preexec_fn=no_core)
        client = b""
        if telnet_port:
            client = talk(work, telnet_port)
        if KILL_AFTER.get(arguments[0]) and "-timeout" not in arguments:
            wait_for(work, KILL_AFTER[arguments[0]])
            p.kill()
        try:
            status = p.wait(timeout=SAFETY_NET_SECONDS)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            fail("%s did not end within %d s" % (" ".join(arguments), SAFETY_NET_SECONDS))
            status = None
    return status, time.monotonic() - started, client


def wait_for(work, text):
    """Returns once the program's standard output holds text."""
    for _ in range(400):
        with open(os.path.join(work, "stdout"), "rb") as f:
            if text in f.read():
                return
        time.sleep(0.05)


def talk(work, port):
    """Connects once the program asks, answers, and returns all received."""
    wait_for(work, b"go? ")
    received = b""
    with socket.create_connection(("127.0.0.1", port), timeout=SAFETY_NET_SECONDS) as s:
        s.sendall(b"go\r\n")
        while True:
            data = s.recv(4096)
            if not data:
                break
            received += data
    return received


# The schema the strict form must pass.
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "junit", "junit-10.xsd")


def check_junit(path, error_type, label, schema=None):
    """The JUnit report is complete and well formed (valid by the schema, when
    given), and names the crash as an <error> of one testcase (none when the
    run did not crash)."""
    if not os.path.exists(path):
        fail("%s: no JUnit report" % label)
        return
    report, complaint = reports.checked(path, schema)
    if report is None:
        fail("%s: xmllint: %s" % (label, complaint))
        return
    errors = reports.all_results(report, reports.Error)
    want = 0 if error_type is None else 1
    if report.errors != want or len(errors) != want:
        fail("%s: %d <error> elements, errors=%r; expected %d" % (label, len(errors), report.errors, want))
    elif error_type is not None and errors[0].type != error_type:
        fail("%s: <error type=%r>, expected %r" % (label, errors[0].type, error_type))


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    case, golden_dir, program = sys.argv[1], sys.argv[2], sys.argv[3]
    emulator = sys.argv[4:]
    arguments, want_status, golden, prefix = CASES[case]
    crashed = want_status < 0
    telnet_port = int(os.environ["QZ_CRASH_TELNET_PORT"]) if case == "telnet" else None
    variants = [("", [])] if telnet_port or case == "hang_killed" else [("", []), (".html", ["-html"])]
    if case in JUNIT_ERROR or case in JUNIT_CLEAN:
        variants.append((".junit", ["-junit", "report.xml", "-junit-strict", "strict.xml"]))
    for suffix, extra in variants:
        work = tempfile.mkdtemp()
        try:
            status, seconds, client = run(program, emulator, arguments + extra, work, telnet_port)
            label = " ".join(arguments + extra)
            # -junit leaves the console as it is.
            out_suffix = "" if suffix == ".junit" else suffix
            compare(os.path.join(golden_dir, golden + out_suffix + ".out"), os.path.join(work, "stdout"),
                    "standard output of " + label, prefix)
            if suffix == ".junit":
                check_junit(os.path.join(work, "report.xml"), JUNIT_ERROR.get(case), label)
                check_junit(os.path.join(work, "strict.xml"), JUNIT_ERROR.get(case), label + " (strict)", SCHEMA)
            if telnet_port:
                with open(os.path.join(work, "client"), "wb") as f:
                    f.write(client)
                compare(os.path.join(golden_dir, golden + ".client"), os.path.join(work, "client"),
                        "client transcript", prefix)
            if suffix == ".html":
                path = os.path.join(work, "UnitTestResults.html")
                if not os.path.exists(path):
                    fail("%s: no report written; expected %s.html" % (label, os.path.join(golden_dir, golden)))
                else:
                    compare(os.path.join(golden_dir, golden + ".html"), path, "report of " + label, prefix)
                    # Only an unattended run writes the head and the tail.
                    if not prefix and "-auto" in arguments:
                        check_report(open(path, "rb").read(), crashed)
            if status is not None and status != want_status:
                fail("%s: status %d, expected %s" % (label, status,
                     "death by " + signal.Signals(-want_status).name if crashed else "exit %d" % want_status))
            if crashed and seconds > BOUND_SECONDS:
                fail("%s: took %.1f s to end" % (label, seconds))
            if case == "hang" and seconds < 1:
                fail("%s: ended after %.2f s, before its timeout" % (label, seconds))
            with open(os.path.join(work, "stderr"), "rb") as f:
                if STDERR_HAS.get(case, b"") not in f.read():
                    fail("%s: standard error lacks %r" % (label, STDERR_HAS[case]))
            if failures:
                sys.stdout.write("--- standard error:\n" + open(os.path.join(work, "stderr")).read())
                break
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
