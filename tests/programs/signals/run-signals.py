#!/usr/bin/python3
# run-signals.py - runs the signal program (qzSignalRun) as a real process
# for one group of cases and reads back what each run leaves: how it ended
# (exit value or signal), the crash line and the summary on the console,
# the HTML report and the JUnit report (tests/golden/reports.py).
# Runs of one group go in parallel; each has a scratch folder of its own.
# Debian's interpreter on purpose: python3-junitparser is installed for it.
# The table at the end is the one list of groups: --list prints it.
# Usage: run-signals.py GROUP PROGRAM [EMULATOR...]
#        run-signals.py --list
import concurrent.futures
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "golden"))
import reports  # noqa: E402

SAFETY_NET_SECONDS = 60
REPORTS = ["-html", "-junit", "report.xml"]

# The signals whose default action ends a process, sent from outside and
# raised by the test itself.
ENDING = ["SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT", "SIGALRM", "SIGUSR1", "SIGUSR2", "SIGXCPU", "SIGXFSZ",
          "SIGVTALRM", "SIGPROF", "SIGIO", "SIGSYS", "SIGTRAP", "SIGPIPE"]
# The thread case: delays of the crash after the run started, in
# microseconds, and runs at each.
THREAD_DELAYS = [0, 200, 1000, 3000, 10000]
THREAD_RUNS = 40
JOIN_RUNS = 8

INNER = r"in unit test 'Inner' in file 'signals\.src', nested in 'Outer'"


class Run:
    """One run of the program and what it left."""

    def __init__(self, args, status, out, err, html, junit, seconds):
        self.args, self.status, self.out, self.err = args, status, out, err
        self.html, self.junit, self.seconds = html, junit, seconds

    def label(self):
        return " ".join(self.args)


def wait_for(path, text, process):
    """Returns once the file at path holds text (or the process ended)."""
    for _ in range(2000):
        if os.path.exists(path):
            with open(path, "rb") as f:
                if text in f.read():
                    return
        if process.poll() is not None:
            return
        time.sleep(0.005)


def run(args, send=None, after=b"waiting\n", preexec=None, stdin=b"", read_until=None):
    """Runs the program in a scratch folder: sends the signal send once its
    standard output holds after; with read_until, reads its standard
    output through a pipe and closes it after the line read_until."""
    work = tempfile.mkdtemp()
    env = dict(os.environ, QZ_TELNET_PORT="0")

    def child_setup():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if preexec:
            preexec()
    started = time.monotonic()
    try:
        out_path = os.path.join(work, "stdout")
        with open(out_path, "wb") as out, open(os.path.join(work, "stderr"), "wb") as err:
            p = subprocess.Popen(EMULATOR + [PROGRAM] + args, cwd=work, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE if read_until else out, stderr=err, env=env,
                                 preexec_fn=child_setup)
            if stdin:
                p.stdin.write(stdin)
                p.stdin.flush()
            if read_until:
                for line in p.stdout:
                    out.write(line)
                    if line == read_until:
                        break
                p.stdout.close()
            if send is not None:
                wait_for(out_path, after, p)
                p.send_signal(getattr(signal, send))
            try:
                status = p.wait(timeout=SAFETY_NET_SECONDS)
            except subprocess.TimeoutExpired:
                p.kill()
                status = p.wait()
            p.stdin.close()
        read = lambda name: open(os.path.join(work, name), "rb").read() \
            if os.path.exists(os.path.join(work, name)) else None
        return Run(args, status, read("stdout"), read("stderr"), read("UnitTestResults.html"), read("report.xml"),
                   time.monotonic() - started)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def problems(r, status, line=None, errors=2, junit_error=None, console_summary=True):
    """Returns what is wrong with run r: its end (status as subprocess gives
    it), its one crash line (a regular expression, None for none), the
    grand total of errors on the console or in the HTML report, and the
    JUnit report: well formed, junit_error the type of its one <error>."""
    found = []
    if r.status != status:
        found.append("status %s, expected %s" % (r.status, status))
    text = (r.out or b"").decode("utf-8", "replace")
    crash_lines = [l for l in text.split("\n") if l.startswith("*** ")]
    if line is None and crash_lines:
        found.append("crash lines %r" % crash_lines)
    if line is not None and (len(crash_lines) != 1 or not re.fullmatch(line, crash_lines[0])):
        found.append("crash lines %r, expected one that reads %r" % (crash_lines, line))
    total = "Unit test summary: \\d+ tests run for a total of %d errors?\n" % errors
    if "-html" in r.args:
        report = (r.html or b"").decode("latin-1")
        if not report.startswith("<HTML>") or report.count("<HTML>") != 1:
            found.append("the HTML report does not open with one <HTML>")
        if not report.endswith("</BODY></HTML>") or report.count("</BODY></HTML>") != 1:
            found.append("the HTML report does not end with one </BODY></HTML>")
        if not re.search(total.replace(" ", "&nbsp;").rstrip("\n"), report) or report.count("Unit&nbsp;test&nbsp;summary:") != 1:
            found.append("the HTML report lacks its one grand total of %d errors" % errors)
        if (line is not None) != ("<div_error>***&nbsp;" in report):
            found.append("the HTML report %s the crash" % ("lacks" if line else "shows"))
    elif console_summary and (not re.search(total, text) or text.count("Unit test summary:") != 1):
        found.append("the console lacks its one grand total of %d errors" % errors)
    if "-junit" in r.args:
        found += junit_problems(r.junit, junit_error, errors)
    return found


def junit_problems(data, junit_error, errors):
    if not data:
        return ["no JUnit report, or an empty one"]
    if data.count(b"<?xml") != 1:
        return ["%d XML declarations in the JUnit report" % data.count(b"<?xml")]
    with tempfile.NamedTemporaryFile(suffix=".xml") as f:
        f.write(data)
        f.flush()
        report, complaint = reports.checked(f.name)
        if report is None:
            return ["xmllint: " + complaint]
    errs = reports.all_results(report, reports.Error)
    fails = reports.all_results(report, reports.Failure)
    want = 0 if junit_error is None else 1
    found = []
    if len(errs) != want or (junit_error is not None and errs[0].type != junit_error):
        found.append("JUnit errors %s, expected %s" % ([e.type for e in errs], junit_error))
    if len(errs) + len(fails) != errors:
        found.append("JUnit holds %d errors and %d failures, expected %d in all" % (len(errs), len(fails), errors))
    return found


PRINTING = threading.Lock()


def report(label, found, r):
    """Prints what is wrong with run r, if anything; returns true when so."""
    if found:
        with PRINTING:
            print("FAILED %s: %s" % (label, "; ".join(found)))
            print("--- standard output:\n%s--- standard error:\n%s" % (
                (r.out or b"").decode("utf-8", "replace")[-2000:], (r.err or b"").decode("utf-8", "replace")[-2000:]))
    return bool(found)


def in_parallel(jobs):
    """Runs (label, function) pairs in parallel; returns the labels that failed."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(4, os.cpu_count() or 2)) as pool:
        futures = [(label, pool.submit(job)) for label, job in jobs]
        return [label for label, f in futures if f.result()]


def external():
    """Each ending signal sent from outside ends the run with its report; a
    handler that the program installed before MainMenu keeps its signal."""
    def job(name):
        r = run(["wait", "-auto"] + REPORTS, send=name)
        return report("kill -%s" % name, problems(r, -getattr(signal, name), r"\*\*\* %s %s" % (name, INNER),
                                                   junit_error=name), r)

    def keep():
        # Its handler ends the process with 7 inside a unit: the run fails
        # with 7, the unit named.
        r = run(["keep", "-auto"], send="SIGTERM")
        out = r.out or b""
        found = [] if r.status == 7 and out.endswith(b"the program's own SIGTERM handler\n*** _exit called " + INNER.replace("\\.", ".").encode() + b"\n") \
            else ["status %s, output %r" % (r.status, out)]
        return report("the program's own SIGTERM handler", found, r)
    return in_parallel([(n, lambda n=n: job(n)) for n in ENDING] + [("keep", keep)])


def raised():
    """Each ending signal raised by the test ends the run with its report,
    a real-time one too."""
    def job(name):
        number = signal.SIGRTMIN + 2 if name == "SIGRTMIN+2" else getattr(signal, name)
        r = run(["raise:" + name, "-auto"] + REPORTS)
        # qemu-user maps the target's real-time signals onto other host ones.
        if name == "SIGRTMIN+2" and EMULATOR and r.status is not None and \
                signal.SIGRTMIN <= -r.status <= signal.SIGRTMAX:
            number = -r.status
        return report("raise(%s)" % name, problems(r, -number, r"\*\*\* %s %s" % (re.escape(name), INNER),
                                                    junit_error=name), r)
    return in_parallel([(n, lambda n=n: job(n)) for n in ENDING + ["SIGRTMIN+2"]])


def thread():
    """A second thread dies by SIGSEGV while this one runs units: every run
    ends by SIGSEGV with one crash line naming an open unit and complete
    reports; half the runs on the console, half with the HTML report. Then
    the same while this thread waits for the other in the test, and while
    it calls exit(0)."""
    line = r"\*\*\* SIGSEGV (in unit test 'Unit \d+' in file 'signals\.src', nested in 'Outer'" \
        r"|in unit test 'Outer' in file 'signals\.src')"
    ends = []

    def job(delay, i):
        args = ["thread:%d" % delay, "-auto", "-junit", "report.xml"] + (["-html"] if i % 2 else [])
        r = run(args)
        found = problems(r, -signal.SIGSEGV, line, junit_error="SIGSEGV")
        ends.append("died by %s" % signal.Signals(-r.status).name if r.status < 0 else "exit %d" % r.status)
        return report(" ".join(args), found, r)
    def join(i):
        # The run's thread waits in the test: it is stopped by a signal.
        r = run(["join:%d" % (i * 1000), "-auto"] + REPORTS)
        return report("join", problems(r, -signal.SIGSEGV, r"\*\*\* SIGSEGV " + INNER, junit_error="SIGSEGV"), r)
    def exits(i):
        # The run's thread ends the process while the report is made.
        r = run(["exit", "-auto"] + REPORTS)
        return report("exit", problems(r, -signal.SIGSEGV, r"\*\*\* SIGSEGV " + INNER, junit_error="SIGSEGV"), r)
    failed = in_parallel([("thread:%d #%d" % (d, i), lambda d=d, i=i: job(d, i))
                          for d in THREAD_DELAYS for i in range(THREAD_RUNS)] +
                         [("join #%d" % i, lambda i=i: join(i)) for i in range(JOIN_RUNS)] +
                         [("exit #%d" % i, lambda i=i: exits(i)) for i in range(JOIN_RUNS)])
    print("thread case, %d runs: %s; %d with a fault" % (
        len(ends), ", ".join("%d %s" % (ends.count(e), e) for e in sorted(set(ends))), len(failed)))
    return failed


def interactive():
    """A person's run: Ctrl-C while a unit waits, and while the menu asks."""
    r = run(["wait"], send="SIGINT", stdin=b"1\n")
    failed = report("Ctrl-C in a unit", problems(r, -signal.SIGINT, r"\*\*\* SIGINT " + INNER, console_summary=False), r)
    r = run([], send="SIGINT", after=b"Your choice : ")
    failed |= report("Ctrl-C at the menu", problems(r, -signal.SIGINT, r"\*\*\* SIGINT outside any unit test",
                                                    console_summary=False), r)
    return ["interactive"] if failed else []


def timers():
    """-timeout ends a hang with every signal blocked; the test's own alarm
    ends the run as SIGALRM, with -timeout or without."""
    def blocked_hang():
        r = run(["blockhang", "-auto", "-timeout", "1"] + REPORTS)
        found = problems(r, -signal.SIGALRM, r"\*\*\* timed out after 1 s " + INNER, junit_error="timed out after 1 s")
        if not 1 <= r.seconds < 10:
            found.append("ended after %.1f s" % r.seconds)
        return report("blocked hang", found, r)

    def alarm(extra):
        r = run(["alarm", "-auto"] + extra + REPORTS)
        return report("alarm " + " ".join(extra), problems(r, -signal.SIGALRM, r"\*\*\* SIGALRM " + INNER,
                                                           junit_error="SIGALRM"), r)
    return in_parallel([("blocked hang", blocked_hang), ("alarm", lambda: alarm([])),
                        ("alarm -timeout 30", lambda: alarm(["-timeout", "30"]))])


def pipes():
    """A console reader that goes away ends the run by SIGPIPE with complete
    reports; with SIGPIPE ignored from the start, the run ends well."""
    failed = []
    r = run(["chatter", "-auto", "-junit", "report.xml"], read_until=b"line 0\n")
    if report("reader gone", problems(r, -signal.SIGPIPE, None, junit_error="SIGPIPE", console_summary=False), r):
        failed.append("reader gone")
    if b"*** SIGPIPE " + INNER.replace("\\", "").encode() not in (r.err or b""):
        print("FAILED reader gone: the crash line is not on standard error: %r" % r.err)
        failed.append("reader gone, standard error")
    r = run(["chatter", "-auto", "-junit", "report.xml"], read_until=b"line 0\n",
            preexec=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    if report("reader gone, SIGPIPE ignored", problems(r, 1, None, errors=1, console_summary=False), r):
        failed.append("reader gone, SIGPIPE ignored")
    return failed


def closed():
    """Standard output closed at the start (alone, with standard error, with
    all three): the reports hold no console text and stay well formed."""
    failed = []
    for fds in ((1,), (1, 2), (0, 1, 2)):
        def close_them(fds=fds):
            for fd in fds:
                os.close(fd)
        for extra in (["-junit", "report.xml"], REPORTS):
            r = run(["clean", "-auto"] + extra, preexec=close_them)
            found = problems(r, 1, None, errors=1, console_summary=False)
            for name, data in (("JUnit", r.junit), ("HTML", r.html)):
                if b"Starting tests" in (data or b""):
                    found.append("console text in the %s report" % name)
            if report("descriptors %s closed, %s" % (fds, " ".join(extra)), found, r):
                failed.append(fds)
    return failed


def fork():
    """A forked child that goes on into the run writes nothing to the
    reports: it ends at the first thing it hands the run (here the end of
    its unit), exit value 1, and the console shows nothing of it."""
    r = run(["fork", "-auto"] + REPORTS)
    found = problems(r, 1, None, errors=1)
    if b"child exited with 1\n" not in (r.html or b"").replace(b"&nbsp;", b" ").replace(b"<br>", b"\n"):
        found.append("the parent's report does not show the child's exit value 1")
    if not re.search(rb"\*\*\* process \d+, forked by a test, went on into the run: it ends here", r.err or b""):
        found.append("the child said nothing on standard error")
    r2 = run(["fork", "-auto"])
    if (r2.out or b"").count(b"<=== Terminated 1 tests for: 'Inner'") != 1:
        found.append("the child's end of unit is on the console: %r" % r2.out)
    return ["fork"] if report("fork", found, r) else []


def reset():
    """A unit that resets, ignores or blocks the SIGSEGV handler: the next
    unit's crash is reported all the same, by the supervisor, which needs
    no handler; one whose own handler ends the process (exit value 3) fails
    the run with that value and the unit it was in."""
    failed = []
    for how in ("default", "ignore", "block", "handler"):
        r = run(["reset:" + how, "-auto"] + REPORTS)
        if how == "handler":
            found = problems(r, 3, r"\*\*\* _exit called in unit test 'Crashes' in file 'signals\.src', "
                             r"nested in 'Outer'", junit_error="_exit called")
        else:
            found = problems(r, -signal.SIGSEGV, r"\*\*\* SIGSEGV in unit test 'Crashes' in file 'signals\.src', "
                             r"nested in 'Outer'", junit_error="SIGSEGV")
        if report("reset:" + how, found, r):
            failed.append(how)
    return failed


GROUPS = {"external": external, "raised": raised, "thread": thread, "interactive": interactive,
          "timers": timers, "pipes": pipes, "closed": closed, "fork": fork, "reset": reset}

if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(GROUPS))
        sys.exit(0)
    GROUP, PROGRAM = sys.argv[1], sys.argv[2]
    EMULATOR = sys.argv[3:]
    failed = GROUPS[GROUP]()
    sys.exit(1 if failed else 0)
