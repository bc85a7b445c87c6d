"""The example test program on a booted 32-bit ARM Linux board: the README's
device steps as printed, the menus on the serial console (a real tty) and
over telnet through the board's network, compared with what user-mode
emulation gives for the same program."""
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import time
import xml.etree.ElementTree as ElementTree

import pexpect
import pytest

from conftest import LIBRARY, PROGRAM, ROOT, SUITE_DIR, qemu_arm, record, run_user_mode

PROMPT = b"          Your choice : "
START, END = b"QZ-START", b"QZ-END"  # markers around a program run on the console
STEP = 30  # seconds for one answer of the board


def readme_block(opening, kind="sh"):
    """The README's code block that follows the paragraph beginning with opening."""
    text = (ROOT / "README.md").read_text()
    found = re.search(rf"^{re.escape(opening)}.*?\n```{kind}\n(.*?)```", text, re.M | re.S)
    assert found, f"README.md: no {kind} block after '{opening}'"
    return found.group(1)


def run_readme_block(opening, cwd, home, path=""):
    """Runs a README block as printed, in cwd with HOME=home: its output."""
    env = dict(os.environ, HOME=str(home), PATH=f"{path}{os.environ['PATH']}")
    block = readme_block(opening).replace("<qzenTest>", str(ROOT))
    done = subprocess.run(["bash", "-c", block], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    output = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
    assert done.returncode == 0, f"the README's block after '{opening}' failed ({done.returncode}):\n{output}"
    return output


@pytest.fixture(scope="module")
def user_mode_dir(tmp_path_factory, deployed):
    """A folder with the program and the library for runs under qemu-user."""
    if not qemu_arm():
        pytest.skip("no qemu-arm to compare with")
    folder = tmp_path_factory.mktemp("user-mode")
    for name in (PROGRAM, LIBRARY):
        shutil.copy(deployed / name, folder)
    return folder


def unattended_user_mode(folder, program):
    """A program's unattended exit value, results and report under qemu-user."""
    code, out = run_user_mode(["-auto"], folder, program=program)
    assert run_user_mode(["-auto", "-html"], folder, program=program)[0] == code
    return code, out, (folder / "UnitTestResults.html").read_bytes()


@pytest.fixture(scope="module")
def readme_mytests(tmp_path_factory):
    """The README's mytests.cpp built by the README's commands, as a user
    builds it: the package installed from the cross build into $HOME/armhf."""
    folder = tmp_path_factory.mktemp("readme").resolve()
    (folder / "home").mkdir()
    (folder / "build-arm").symlink_to(os.environ["QZ_DEVICE_BUILD"])
    (folder / "mytests").mkdir()
    (folder / "mytests" / "mytests.cpp").write_text(readme_block("A test program states its tests", "cpp"))
    shutil.copy(ROOT / "tests" / "device" / "mytests" / "CMakeLists.txt", folder / "mytests")
    run_readme_block("A test program of your own is built against", folder, folder / "home")
    return folder


@pytest.mark.parametrize("example", ["readme-mytests", "ringbuffer"])
def test_readme_device_steps(board, deployed, readme_mytests, example, tmp_path):
    """The README's device block as printed, with ssh and scp reading the
    Host board entry, for the README's own example and for ringbuffer_test."""
    if example == "ringbuffer":  # ringbuffer_test as mytests, the package as $HOME/armhf
        cwd, home = tmp_path, tmp_path / "home"
        home.mkdir()
        (home / "armhf").symlink_to(os.environ["QZ_DEVICE_PREFIX"])
        (cwd / "build-mytests-arm").mkdir()
        shutil.copy(deployed / PROGRAM, cwd / "build-mytests-arm" / "mytests")
    else:
        cwd, home = readme_mytests, readme_mytests / "home"
    user_mode = tmp_path / "user-mode"
    user_mode.mkdir()
    shutil.copy(cwd / "build-mytests-arm" / "mytests", user_mode)
    shutil.copy(home / "armhf" / "lib" / LIBRARY, user_mode)
    code, results, report = unattended_user_mode(user_mode, "mytests")

    board.run_check("rm -rf /tmp/qz")
    for name in ("results.txt", "UnitTestResults.html"):
        (cwd / name).unlink(missing_ok=True)
    output = run_readme_block("To run it on a device", cwd, home, f"{board.bin}:")
    # One "failures: N" line for each run the block makes, each with the
    # exit value that qemu-user gives.
    failures = re.findall(r"^failures: (\d+)$", output, re.M)
    assert len(failures) >= 2 and set(failures) == {str(code)}, output
    assert (cwd / "results.txt").read_bytes() == results, "results.txt differs from the qemu-user run"
    assert (cwd / "UnitTestResults.html").read_bytes() == report, "the report differs from the qemu-user run"
    if example == "readme-mytests":
        # The README prints the file name without the folder it was built in.
        shown = results.decode().replace(f"{readme_mytests / 'mytests'}/", "")
        assert shown == readme_block("`./mytests` shows the menu", ""), \
            "the board's results differ from what the README prints"


def test_junit_report(board, deployed, tmp_path):
    """HOOK for the JUnit report: runs once the program's -help names -junit."""
    _, usage = board.run(f"cd {SUITE_DIR} && QZ_TELNET_PORT=0 LD_LIBRARY_PATH=. ./{PROGRAM} -help < /dev/null")
    if "-junit" not in usage:
        pytest.skip(f"{PROGRAM} -help does not mention -junit: the JUnit run on the board comes with that option")
    code, out = board.run(f"cd {SUITE_DIR} && LD_LIBRARY_PATH=. ./{PROGRAM} -auto -junit results.xml")
    assert code == 0, out
    board.ssh.get(f"{SUITE_DIR}/results.xml", str(tmp_path))
    suites = ElementTree.parse(tmp_path / "results.xml").getroot()
    assert suites.tag == "testsuites" and int(suites.get("tests")) > 0 and suites.get("failures") == "0"


CRASH_PROGRAM = os.environ.get("QZ_DEVICE_CRASH_PROGRAM", "")


def test_crash_program(board, deployed, tmp_path):
    """A test program that writes through a null pointer on the board: its
    results name the signal and the units, the reports are complete, and it
    ends by that signal."""
    if not CRASH_PROGRAM or not os.path.isfile(CRASH_PROGRAM):
        pytest.skip("no crash program (QZ_DEVICE_CRASH_PROGRAM)")
    name = os.path.basename(CRASH_PROGRAM)
    board.ssh.put(CRASH_PROGRAM, f"{SUITE_DIR}/")
    # The board's shell tells the status: ssh itself answers 255 for a
    # command that a signal ended.
    out = board.run_check(f"cd {SUITE_DIR} && chmod +x {name} && rm -f crash.xml && "
                          f"{{ QZ_TELNET_PORT=0 LD_LIBRARY_PATH=. ./{name} segv -auto -html -junit crash.xml "
                          f"> crash.txt; echo \"status $?\"; }}")
    assert out.strip().endswith("status %d" % (128 + signal.SIGSEGV)), f"{name} did not end by SIGSEGV: {out}"
    results = board.run_check(f"cat {SUITE_DIR}/crash.txt")
    assert "*** SIGSEGV in unit test 'Inner' in file 'crash.src', nested in 'Middle' in 'Outer'" in results
    for piece in ("UnitTestResults.html", "crash.xml"):
        board.ssh.get(f"{SUITE_DIR}/{piece}", str(tmp_path))
    assert (tmp_path / "UnitTestResults.html").read_bytes().endswith(b"</BODY></HTML>")
    suites = ElementTree.parse(tmp_path / "crash.xml").getroot()
    errors = suites.findall(".//testcase/error")
    assert suites.get("errors") == "1" and len(errors) == 1 and errors[0].get("type") == "SIGSEGV"


SIGNAL_PROGRAM = os.environ.get("QZ_DEVICE_SIGNAL_PROGRAM", "")
THREAD_RUNS = [(delay, i) for delay in (0, 1000, 5000) for i in range(8)]


def test_signal_program(board, deployed, tmp_path):
    """On the board: SIGTERM from outside ends an unattended run by SIGTERM
    with complete reports; a second thread's crash while the units run ends
    every run by SIGSEGV with one well-formed JUnit report holding the crash."""
    if not SIGNAL_PROGRAM or not os.path.isfile(SIGNAL_PROGRAM):
        pytest.skip("no signal program (QZ_DEVICE_SIGNAL_PROGRAM)")
    name = os.path.basename(SIGNAL_PROGRAM)
    board.ssh.put(SIGNAL_PROGRAM, f"{SUITE_DIR}/")
    out = board.run_check(
        f"cd {SUITE_DIR} && chmod +x {name} && rm -rf signals && mkdir signals && cd signals && "
        f"{{ QZ_TELNET_PORT=0 LD_LIBRARY_PATH=.. ../{name} wait -auto -html -junit term.xml > term.txt & "
        f"pid=$!; n=0; while [ $n -lt 200 ] && ! grep -q waiting term.txt; do sleep 0.1; n=$((n+1)); done; "
        f"kill -TERM $pid; wait $pid; "
        f"echo \"status $?\"; }}")
    assert out.strip().endswith("status %d" % (128 + signal.SIGTERM)), f"{name} did not end by SIGTERM: {out}"
    runs = "; ".join(f"QZ_TELNET_PORT=0 LD_LIBRARY_PATH=.. ../{name} thread:{delay} -auto -junit thread-{delay}-{i}.xml "
                     f"> thread-{delay}-{i}.txt; echo \"thread-{delay}-{i} $?\"" for delay, i in THREAD_RUNS)
    statuses = board.run_check(f"cd {SUITE_DIR}/signals && {runs}")
    board.run_check(f"cd {SUITE_DIR} && tar cf signals.tar signals")
    board.ssh.get(f"{SUITE_DIR}/signals.tar", str(tmp_path))
    subprocess.run(["tar", "xf", "signals.tar"], cwd=tmp_path, check=True)
    folder = tmp_path / "signals"
    assert "*** SIGTERM in unit test 'Inner' in file 'signals.src', nested in 'Outer'" in (folder / "term.txt").read_text()
    assert (folder / "UnitTestResults.html").read_bytes().endswith(b"</BODY></HTML>")
    lines = [line.split() for line in statuses.splitlines() if line.startswith("thread-")]
    assert [status for _, status in lines] == [str(128 + signal.SIGSEGV)] * len(THREAD_RUNS), statuses
    for delay, i in THREAD_RUNS:
        errors = ElementTree.parse(folder / f"thread-{delay}-{i}.xml").getroot().findall(".//testcase/error")
        assert [e.get("type") for e in errors] == ["SIGSEGV"], f"thread:{delay} run {i}"
    errors = ElementTree.parse(folder / "term.xml").getroot().findall(".//testcase/error")
    assert [e.get("type") for e in errors] == ["SIGTERM"]
    record("signals on the board", f"SIGTERM from outside and {len(THREAD_RUNS)} crashes of a second thread: "
           "each ended by its signal with a complete report")


SUPERVISED_PROGRAM = os.environ.get("QZ_DEVICE_SUPERVISED_PROGRAM", "")


def test_supervised_program(board, deployed, tmp_path):
    """On the board, the crashes only a supervisor sees: a stack overflow on
    a second thread ends the run by SIGSEGV with the crash line and the
    crash in the JUnit report; a crash before MainMenu leaves no earlier
    passing report; an exit handler ending with 0 hides no failure."""
    if not SUPERVISED_PROGRAM or not os.path.isfile(SUPERVISED_PROGRAM):
        pytest.skip("no supervised program (QZ_DEVICE_SUPERVISED_PROGRAM)")
    name = os.path.basename(SUPERVISED_PROGRAM)
    board.ssh.put(SUPERVISED_PROGRAM, f"{SUITE_DIR}/")
    run = f"QZ_TELNET_PORT=0 LD_LIBRARY_PATH=.. ../{name}"
    out = board.run_check(
        f"cd {SUITE_DIR} && chmod +x {name} && rm -rf supervised && mkdir supervised && cd supervised && "
        f"{{ {run} thread_overflow -auto -junit overflow.xml > overflow.txt; echo \"overflow $?\"; "
        f"{run} pass -auto -junit before.xml > /dev/null; echo \"pass $?\"; "
        f"{run} crash_before -auto -junit before.xml > /dev/null; echo \"before $?\"; "
        f"{run} exit_handler_before -auto > /dev/null; echo \"handler $?\"; }}")
    statuses = dict(line.split() for line in out.splitlines() if line.split()[:1] and line.split()[0] in
                    ("overflow", "pass", "before", "handler"))
    assert statuses == {"overflow": str(128 + signal.SIGSEGV), "pass": "0", "before": str(128 + signal.SIGSEGV),
                        "handler": "1"}, out
    board.run_check(f"cd {SUITE_DIR} && tar cf supervised.tar supervised")
    board.ssh.get(f"{SUITE_DIR}/supervised.tar", str(tmp_path))
    subprocess.run(["tar", "xf", "supervised.tar"], cwd=tmp_path, check=True)
    folder = tmp_path / "supervised"
    assert "*** SIGSEGV in unit test 'case' in file '" in (folder / "overflow.txt").read_text()
    errors = ElementTree.parse(folder / "overflow.xml").getroot().findall(".//testcase/error")
    assert [e.get("type") for e in errors] == ["SIGSEGV"]
    cases = [c.get("name") for c in ElementTree.parse(folder / "before.xml").getroot().iter("testcase")]
    assert "(run not ended)" in cases, cases
    record("supervised runs on the board", "a second thread's stack overflow, a crash before MainMenu and an "
           "exit handler ending with 0: each read as failed")
LEAK_PROGRAMS = os.environ.get("QZ_DEVICE_LEAK_PROGRAMS", "")
LEAK_LINE = re.compile(r"^leaks\.src\(0\) : error: memory leak : (\d+) blocks?, (\d+) bytes, still allocated and "
                       r"unreachable at the unit's end; the first made at (\S+)\+0x[0-9a-f]+", re.M)


def test_leak_program(board, deployed, tmp_path):
    """On the board, the leak checks linked beside the library and preloaded
    into a program built without them: of the units that free, reallocate,
    align, print and build statics, exactly the two that lose memory fail,
    each naming its blocks, its bytes and the module that made the first."""
    if not LEAK_PROGRAMS or not os.path.isdir(LEAK_PROGRAMS):
        pytest.skip("no leak programs (QZ_DEVICE_LEAK_PROGRAMS)")
    board.run_check(f"mkdir -p {SUITE_DIR}/leaks")
    for name in sorted(os.listdir(LEAK_PROGRAMS)):
        board.ssh.put(os.path.join(LEAK_PROGRAMS, name), f"{SUITE_DIR}/leaks/")
    component = next(name for name in os.listdir(LEAK_PROGRAMS) if name.startswith("libqzenTestLeaks.so"))
    runs = {"linked": "./qzLeakRun", "preloaded": f"LD_PRELOAD=./{component} ./qzLeakRunPlain"}
    for way, command in runs.items():
        program = command.split()[-1][2:]
        wanted = [(2, 48, "libqzLeakLib.so"), (1, 40, program)]
        # The scan is conservative: a word on the board that happens to point
        # into a lost block keeps it (about one run in five has missed the
        # 40 bytes here). Up to three runs; a leak reported that is not there
        # fails at once.
        for attempt in range(3):
            out = board.run_check(f"cd {SUITE_DIR}/leaks && chmod +x qzLeakRun qzLeakRunPlain && "
                                  f"{{ QZ_TELNET_PORT=0 LD_LIBRARY_PATH=.:.. {command} -auto -run Heap < /dev/null; "
                                  f"echo \"status $?\"; }}")
            found = [(int(b), int(n), module) for b, n, module in LEAK_LINE.findall(out)]
            assert set(found) <= set(wanted), f"{way}: a leak reported that is not there: {out}"
            if found == wanted:
                break
        assert out.strip().endswith("status 2"), f"{way}: {out}"
        assert found == wanted, f"{way}, three runs: {out}"
    record("leak checks on the board", "linked and preloaded: the two leaking units fail, 48 and 40 bytes")


class Console:
    """The test program in the foreground of the board's serial console."""

    def __init__(self, board, environment=""):
        self.console = board.console
        self.transcript = b""
        # The markers are split on the command line, so only the output matches.
        line = (f"echo QZ''-START; cd {SUITE_DIR} && {environment} LD_LIBRARY_PATH=. ./{PROGRAM}; "
                f"echo QZ''-END $?")
        self.console.sendline(line)
        self.console.expect(re.compile(re.escape(START + b"\r\n")), timeout=STEP)

    def expect(self, piece):
        _, before, _, after = self.console.expect(re.compile(re.escape(piece)), timeout=STEP)
        self.transcript += before + after

    def type(self, keys):
        self.console.write(keys)

    def finish(self):
        """Waits for the program's end: its exit value."""
        _, before, match, _ = self.console.expect(re.compile(re.escape(END) + rb" (\d+)\r\n"), timeout=STEP)
        self.transcript += before
        return int(match.group(1))


def tty_transcript(piped, typed):
    """What a terminal shows of a piped run's output: the line discipline turns
    each LF into CR LF and echoes each typed line after the prompt it answers."""
    parts = piped.split(PROMPT)
    assert len(parts) == len(typed) + 2, "one prompt per typed line, and one that meets the end of input"
    shown = b""
    for index, part in enumerate(parts[:-1]):
        echo = typed[index] + b"\n" if index < len(typed) else b""
        shown += part + PROMPT + echo
    return (shown + parts[-1]).replace(b"\n", b"\r\n")


def test_menus_on_serial_console(board, deployed, user_mode_dir):
    """Menus and entries picked with CR from the keyboard, an unknown number,
    then Ctrl-D ends the session: the same screens as a piped run, as a tty shows them."""
    typed = [b"1", b"1", b"99", b"0", b"2"]
    console = Console(board, "QZ_TELNET_PORT=0")
    for keys in typed:
        console.expect(PROMPT)
        console.type(keys + b"\r")
    console.expect(PROMPT)
    console.type(b"\x04")  # the terminal's end of input
    assert console.finish() == 0
    piped_code, piped = run_user_mode([], user_mode_dir, stdin=b"".join(keys + b"\n" for keys in typed))
    assert piped_code == 0
    assert console.transcript == tty_transcript(piped, typed)


def telnet(address):
    host, port = address.rsplit(":", 1)
    return pexpect.spawn("telnet", [host, port], timeout=STEP)


def test_telnet_default_is_board_loopback_only(board, deployed):
    """Without QZ_TELNET_ADDRESS the port listens on the board's loopback address:
    a client from this machine gets no byte of the console."""
    console = Console(board, "")
    console.expect(PROMPT)
    assert re.search(r"127\.0\.0\.1:12204 .*LISTEN", board.run_check("netstat -ltn"))
    host, port = board.telnet.rsplit(":", 1)
    try:
        with socket.create_connection((host, int(port)), timeout=STEP) as client:
            client.settimeout(STEP)
            received = client.recv(100)
    except (ConnectionRefusedError, ConnectionResetError):
        received = b""
    assert received == b""
    console.type(b"\x04")
    assert console.finish() == 0


def test_telnet_over_board_network(board, deployed):
    """QZ_TELNET_ADDRESS=0.0.0.0 on the board: a telnet client on this machine
    picks entries through the board's network, a second one is turned away."""
    console = Console(board, "QZ_TELNET_ADDRESS=0.0.0.0")
    console.expect(PROMPT)
    assert re.search(r"0\.0\.0\.0:12204 .*LISTEN", board.run_check("netstat -ltn"))
    first = telnet(board.telnet)
    first.expect_exact("Escape character is")
    first.sendline("")  # Enter: the prompt again
    first.expect_exact(PROMPT.decode())
    first.sendline("2")  # Stress: a single entry, runs at once
    first.expect_exact("===> Starting tests for: '10000 bytes through a small buffer'\r\n")
    first.expect_exact("<=== Terminated 2 tests for: '10000 bytes through a small buffer'\r\n")
    first.expect_exact(PROMPT.decode())
    console.expect(b"<=== Terminated 2 tests for: '10000 bytes through a small buffer'\r\n")  # shared with the serial console

    second = telnet(board.telnet)
    second.expect_exact("console busy")
    second.expect(pexpect.EOF)

    first.sendline("0")
    assert console.finish() == 0
    first.expect(pexpect.EOF)


def test_unattended_run_time(board, deployed, user_mode_dir):
    """Figures only: the example's -auto run on the board and under qemu-user,
    the mean of a few runs after one more; nothing is checked but exit values."""
    runs = 10
    run = f"QZ_TELNET_PORT=0 LD_LIBRARY_PATH=. ./{PROGRAM} -auto > /dev/null"
    # The board's clock for this: /proc/uptime, in hundredths of a second.
    out = board.run_check(f"cd {SUITE_DIR} && {run} && a=$(cut -d' ' -f1 /proc/uptime) && "
                          f"for i in $(seq {runs}); do {run} || exit 1; done && echo $a $(cut -d' ' -f1 /proc/uptime)")
    first, last = (float(value) for value in out.split())
    assert run_user_mode(["-auto"], user_mode_dir)[0] == 0
    start = time.monotonic()
    for _ in range(runs):
        assert run_user_mode(["-auto"], user_mode_dir)[0] == 0
    under_qemu = time.monotonic() - start
    for where, seconds in (("on the board", last - first), ("under qemu-user", under_qemu)):
        record(f"{PROGRAM} -auto {where} (mean of {runs})", f"{seconds / runs * 1000:.0f} ms")
