"""Fixtures of the board suite, run by labgrid's pytest plugin
(pytest --lg-env ENV.yaml tests/device).

The board is brought to its shell on the serial console by labgrid's
ShellStrategy (power on, wait for the prompt), ssh is reached through
labgrid's SSHDriver and, for the README's commands, through an ssh config with
the README's "Host board" entry. The same fixtures serve the virtual board of
`make test-device` and a real board described by another environment file.

Environment:
  QZ_DEVICE_PROGRAMS  folder with the cross-built ringbuffer_test and the
                      library under its soname (built against the installed package)
  QZ_DEVICE_PREFIX    the installed cross package (the README's $HOME/armhf)
  QZ_DEVICE_BUILD     the cross build of the library (the README's build-arm),
                      whose qzenTest.soname names the library
  QZ_DEVICE_QEMU_ARM  qemu-arm command line for the user-mode comparison runs
  QZ_DEVICE_CRASH_PROGRAM  a cross-built program that crashes on purpose (optional)
  QZ_DEVICE_SIGNAL_PROGRAM a cross-built program that signals end (optional)
  QZ_DEVICE_LEAK_PROGRAMS  a folder of the cross-built leak checks programs (optional)
"""
import os
import pathlib
import shlex
import subprocess
import time

import pexpect
import pytest
from labgrid.resource import NetworkService

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRAM = "ringbuffer_test"


def library_soname():
    """The library's file name as programs load it, as the cross build wrote it."""
    named = pathlib.Path(os.environ.get("QZ_DEVICE_BUILD", "")) / "qzenTest.soname"
    try:
        return named.read_text().strip()
    except OSError as error:
        raise pytest.UsageError(f"QZ_DEVICE_BUILD must name the cross build of the library: {error}")


LIBRARY = library_soname()
# Folder on the board where the suite keeps its own copy of the program; the
# README's steps use their own folder.
SUITE_DIR = "/tmp/qz-suite"
SSH_WAIT = 60  # seconds for ssh to answer once the shell is up

_facts = []  # (label, text) lines printed at the end of the run


def record(label, text):
    """Keeps a figure or fact of the board for the closing summary."""
    _facts.append((label, text))


def pytest_terminal_summary(terminalreporter):
    if _facts:
        terminalreporter.section("board")
        for label, text in _facts:
            terminalreporter.write_line(f"{label}: {text}")


def programs_dir():
    folder = pathlib.Path(os.environ.get("QZ_DEVICE_PROGRAMS", ""))
    if not (folder / PROGRAM).is_file() or not (folder / LIBRARY).is_file():
        pytest.fail(f"QZ_DEVICE_PROGRAMS must name a folder with {PROGRAM} and {LIBRARY} (got '{folder}')")
    return folder


def qemu_arm():
    """The user-mode emulator as a command prefix, or None without one."""
    command = os.environ.get("QZ_DEVICE_QEMU_ARM", str(ROOT / "cmake" / "qemu-arm-run.sh"))
    return shlex.split(command) if command else None


def run_user_mode(args, cwd, stdin=b"", program=PROGRAM):
    """Runs a program under qemu-user in cwd: (exit value, stdout bytes)."""
    env = dict(os.environ, QZ_TELNET_PORT="0", LD_LIBRARY_PATH=".")
    done = subprocess.run(qemu_arm() + ["./" + program] + args,
                          cwd=cwd, input=stdin, stdout=subprocess.PIPE, env=env, timeout=120)
    return done.returncode, done.stdout


class Board:
    """What the tests use of the booted board."""

    def __init__(self, target, folder):
        self.target = target
        self.console = target.get_driver("ConsoleProtocol")
        self.ssh = target.get_driver("SSHDriver", activate=False)  # once ssh answers
        self.service = target.get_resource(NetworkService)
        config = target.env.config
        self.telnet = config.get_option("telnet", f"{self.service.address}:12204")
        self.ssh_config = folder / "ssh_config"
        self.bin = folder / "bin"
        self._write_ssh_config(config)

    def _write_ssh_config(self, config):
        # The README's form: one Host entry named "board".
        keyfile = config.resolve_path(self.ssh.keyfile) if self.ssh.keyfile else ""
        known_hosts = config.get_option("known_hosts", "")
        lines = ["Host board", f"  HostName {self.service.address}", f"  Port {self.service.port}",
                 f"  User {self.service.username}", "  BatchMode yes", "  ConnectTimeout 10"]
        if keyfile:
            lines += [f"  IdentityFile {keyfile}", "  IdentitiesOnly yes"]
        if known_hosts:
            lines += [f"  UserKnownHostsFile {known_hosts}", "  HostKeyAlias board", "  StrictHostKeyChecking yes"]
        self.ssh_config.write_text("\n".join(lines) + "\n")
        # ssh and scp as the README types them, reading this entry.
        self.bin.mkdir(exist_ok=True)
        for tool in ("ssh", "scp"):
            wrapper = self.bin / tool
            wrapper.write_text(f'#!/bin/sh\nexec /usr/bin/{tool} -F "{self.ssh_config}" "$@"\n')
            wrapper.chmod(0o755)

    def run(self, command, timeout=60):
        """Runs a shell command on the board over ssh: (exit value, stdout text)."""
        out, _, code = self.ssh.run(command, timeout=timeout)
        return code, "\n".join(out)

    def run_check(self, command, timeout=60):
        code, out = self.run(command, timeout)
        assert code == 0, f"on the board, '{command}' exited with {code}:\n{out}"
        return out

    def ssh_answers(self):
        done = subprocess.run(["/usr/bin/ssh", "-F", str(self.ssh_config), "board", "true"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return done.returncode == 0


@pytest.fixture(scope="session")
def board(target, strategy, tmp_path_factory):
    """The board at its shell prompt, ssh answering, its facts recorded."""
    ssh_port = target.env.config.get_option("ssh_port", "")
    if ssh_port:
        target.get_resource(NetworkService).port = int(ssh_port)
    start = time.monotonic()
    failure = None
    try:
        strategy.transition("shell")
    except pexpect.TIMEOUT:
        timeout = target.get_driver("ShellDriver", activate=False).login_timeout
        failure = f"the board did not reach its shell prompt on the serial console within {timeout} s"
    except Exception as error:  # labgrid passes on the emulator's or the console's fault
        failure = f"the board did not come up: {type(error).__name__}: {error} (the emulator's own message is above)"
    if failure:
        pytest.exit(failure, returncode=1)  # once, not once for each case
    shell_up = time.monotonic()
    record("boot: power on to shell prompt on the serial console", f"{shell_up - start:.1f} s")

    board = Board(target, tmp_path_factory.mktemp("board"))
    while not board.ssh_answers():
        if time.monotonic() - shell_up > SSH_WAIT:
            pytest.fail(f"the board's shell is up but ssh to {board.service.address}:{board.service.port} "
                        f"did not answer within {SSH_WAIT} s", pytrace=False)
        time.sleep(0.5)
    record("boot: shell prompt to ssh answering", f"{time.monotonic() - shell_up:.1f} s")
    target.activate(board.ssh)
    record("board uname -m", board.run_check("uname -m").strip())
    record("board kernel", board.run_check("uname -srv").strip())
    return board


@pytest.fixture(scope="session")
def deployed(board):
    """The program and the library in SUITE_DIR on the board (labgrid's scp)."""
    folder = programs_dir()
    board.run_check(f"rm -rf {SUITE_DIR} && mkdir -p {SUITE_DIR}")
    for name in (PROGRAM, LIBRARY):
        board.ssh.put(str(folder / name), f"{SUITE_DIR}/")
    board.run_check(f"chmod +x {SUITE_DIR}/{PROGRAM}")
    return folder
