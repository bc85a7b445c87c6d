#!/usr/bin/python3
"""hostile.py - a hostile telnet client against a running test program.

Starts the robustness program interactively with its telnet console on a
private loopback port, attacks the port (random bytes, floods of telnet
commands, a 1 MiB line, quick connects, a second client, a client that stops
reading, a client killed mid-output) and after every attack checks through
standard input that the console still answers. At the end it checks that
standard output holds every chatter line exactly once, in order, that memory
stayed bounded, and that the program ends normally with the right exit value.
Usage: hostile.py PROGRAM PORT
"""
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
CHATTER_LINES = 5000          # lines per chatter run, 80 bytes each
PROBE_SECONDS = 30            # the longest one answer may take
# Bytes of resident memory the attacks may add; a sanitizer's quarantine needs more.
MEMORY_GROWTH_LIMIT = int(os.environ.get("QZ_HOSTILE_MEMORY_MB", "4")) << 20
NESTED_ERRORS = 3             # failures of one "Nested units" run

MAIN_PROMPT = b"Your choice : "


class Program:
    """The program under attack, its standard output collected by a thread."""

    def __init__(self, path, port):
        env = dict(os.environ, QZ_TELNET_PORT=str(port))
        env.pop("QZ_TELNET_ADDRESS", None)
        self.proc = subprocess.Popen(
            [path, "--chatter=%d" % CHATTER_LINES], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.out = bytearray()
        self.err = bytearray()
        self.lock = threading.Condition()
        self.chatter_runs = 0
        self.nested_runs = 0
        self.rss_peak = 0
        for stream, buf in ((self.proc.stdout, self.out), (self.proc.stderr, self.err)):
            threading.Thread(target=self._collect, args=(stream, buf), daemon=True).start()

    def _collect(self, stream, buf):
        while True:
            data = stream.read1(65536)
            if not data:
                break
            with self.lock:
                buf += data
                self.lock.notify_all()

    def send(self, line):
        self.proc.stdin.write(line)
        self.proc.stdin.flush()

    def wait_for(self, text, start, what):
        """Waits until standard output holds text at or after start."""
        deadline = time.time() + PROBE_SECONDS
        with self.lock:
            while True:
                pos = self.out.find(text, start)
                if pos >= 0:
                    return pos + len(text)
                left = deadline - time.time()
                if left <= 0 or self.proc.poll() is not None:
                    fail("no answer (%s): waited for %r; last output %r; stderr %r"
                         % (what, text, bytes(self.out[-300:]), bytes(self.err[-2000:])))
                self.lock.wait(min(left, 0.5))

    def mark(self):
        with self.lock:
            return len(self.out)

    def chatter(self, what):
        """Runs the chatter entry from standard input and waits for its end."""
        start = self.mark()
        self.chatter_runs += 1
        self.send(b"2\n")
        end = self.wait_for(b"chatter %03d done\n" % self.chatter_runs, start, what)
        self.wait_for(MAIN_PROMPT, end, what)
        self.sample_memory()

    def nested(self, what):
        start = self.mark()
        self.nested_runs += 1
        self.send(b"1\n")
        self.wait_for(MAIN_PROMPT, start, what)

    def rss(self):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
        return 0

    def sample_memory(self):
        self.rss_peak = max(self.rss_peak, self.rss())


def fail(message):
    print("test-hostile: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def connect(port):
    for _ in range(100):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            time.sleep(0.05)
    fail("cannot connect to port %d" % port)


def reset(sock):
    """Closes with a TCP reset, as a client that vanishes does."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def send_all(sock, data):
    """Sends what the peer takes; a full window or a dropped client ends it."""
    sock.settimeout(5)
    try:
        sock.sendall(data)
    except OSError:
        pass


def drain(sock, seconds, data=None):
    """Reads whatever arrives for a while, into data when given; returns it."""
    data = bytearray() if data is None else data
    sock.settimeout(0.1)
    end = time.time() + seconds
    while time.time() < end:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return bytes(data)


def random_bytes(rng, size):
    """Random bytes without line ends, so that no noise becomes a choice."""
    data = bytearray(rng.getrandbits(8) for _ in range(size))
    return bytes(b if b not in (10, 13) else 65 for b in data)


def command_flood(rng, count):
    out = bytearray()
    for _ in range(count):
        kind = rng.randrange(6)
        if kind < 4:
            out += bytes([IAC, (DO, DONT, WILL, WONT)[kind], rng.randrange(256)])
        elif kind == 4:
            payload = bytes(rng.getrandbits(8) for _ in range(rng.randrange(40)))
            out += bytes([IAC, SB, rng.randrange(256)]) + payload.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])
        else:
            out += bytes([IAC, rng.randrange(236, 256)]) if rng.random() < 0.5 else b"\xff\xff"
    return bytes(out).replace(b"\r", b"").replace(b"\n", b"")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    path, port = sys.argv[1], int(sys.argv[2])
    rng = random.Random(8)
    prog = Program(path, port)
    figures = {"connections": 0, "bytes sent": 0}

    # Into the Robust menu (the main menu lists Alpha, Robust).
    prog.wait_for(MAIN_PROMPT, 0, "main menu")
    prog.send(b"2\n")
    prog.wait_for(b"Chatter", 0, "Robust menu")
    prog.chatter("before any client")
    baseline = prog.rss()

    def attack(name, action):
        action()
        prog.chatter("after " + name)
        print("test-hostile: survived %s" % name)

    def random_noise():
        for _ in range(5):
            s = connect(port)
            data = random_bytes(rng, 64 << 10)
            send_all(s, data)
            figures["connections"] += 1
            figures["bytes sent"] += len(data)
            s.close()

    def telnet_commands():
        s = connect(port)
        data = command_flood(rng, 50000)
        send_all(s, data)
        # An unterminated subnegotiation last: it must not swallow later clients.
        send_all(s, bytes([IAC, SB, 31]) + b"\x00" * 1000)
        figures["connections"] += 1
        figures["bytes sent"] += len(data) + 1003
        drain(s, 0.5)
        s.close()

    def long_line():
        s = connect(port)
        send_all(s, b"A" * (1 << 20))
        figures["connections"] += 1
        figures["bytes sent"] += 1 << 20
        prog.chatter("while a 1 MiB line is pending")
        s.close()

    def quick_connects():
        for i in range(200):
            s = connect(port)
            if i % 3 == 1:
                send_all(s, b"x")
            if i % 2:
                reset(s)
            else:
                s.close()
        figures["connections"] += 200

    def second_client():
        first = connect(port)
        drain(first, 0.5)
        second = connect(port)
        busy = drain(second, 2)
        if b"busy" not in busy:
            fail("the second client got %r, not a busy message" % busy)
        second.close()
        # The attached client reads while the chatter runs, as a person's would.
        got = bytearray()
        reader = threading.Thread(target=drain, args=(first, PROBE_SECONDS, got), daemon=True)
        reader.start()
        prog.chatter("with a second client turned away")
        marker = b"chatter %03d done\r\n" % prog.chatter_runs
        deadline = time.time() + PROBE_SECONDS
        while marker not in got and time.time() < deadline and reader.is_alive():
            time.sleep(0.1)
        if marker not in got:
            fail("the attached client lost its output when a second one came (%d bytes)" % len(got))
        first.shutdown(socket.SHUT_RDWR)
        reader.join()
        first.close()
        figures["connections"] += 2

    def stalled_reader():
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", port))
        time.sleep(0.2)
        for _ in range(40): # about 16 MB the client never reads
            prog.chatter("to a client that stopped reading")
        s.close()
        figures["connections"] += 1

    def killed_client():
        reader = subprocess.Popen([sys.executable, "-c", (
            "import socket,sys\n"
            "s=socket.create_connection(('127.0.0.1',%d))\n"
            "while True:\n"
            "    d=s.recv(4096)\n"
            "    if not d: break\n"
            "    sys.stdout.buffer.write(d); sys.stdout.flush()\n") % port],
            stdout=subprocess.PIPE)
        time.sleep(0.3)
        start = prog.mark()
        prog.chatter_runs += 1
        prog.send(b"2\n")
        reader.stdout.read(100000) # it is in the middle of the chatter now
        reader.send_signal(signal.SIGKILL)
        reader.wait()
        prog.wait_for(b"chatter %03d done\n" % prog.chatter_runs, start, "client killed mid-output")
        prog.wait_for(MAIN_PROMPT, start, "client killed mid-output")
        for _ in range(5):
            reset(connect(port))
        figures["connections"] += 6

    attack("random bytes", random_noise)
    attack("a flood of telnet commands", telnet_commands)
    attack("a 1 MiB line without a line end", long_line)
    attack("200 quick connects and disconnects", quick_connects)
    attack("a second client while one is attached", second_client)
    attack("a client that stopped reading", stalled_reader)
    attack("a client killed mid-output", killed_client)

    # The console still takes a choice from a client and answers on both.
    s = connect(port)
    drain(s, 0.5)
    start = prog.mark()
    prog.nested_runs += 1
    send_all(s, b"1\r\n")
    prog.wait_for(MAIN_PROMPT, start, "a choice typed by a client")
    prog.nested("nested units after the attacks")
    s.close()
    figures["connections"] += 1

    grown = prog.rss_peak - baseline
    if grown > MEMORY_GROWTH_LIMIT:
        fail("resident memory grew by %d bytes" % grown)

    prog.send(b"0\n0\n")
    prog.proc.stdin.close()
    try:
        status = prog.proc.wait(PROBE_SECONDS)
    except subprocess.TimeoutExpired:
        prog.proc.kill()
        fail("the program did not end after 0 at both menus")
    time.sleep(0.2)
    expected = prog.nested_runs * NESTED_ERRORS
    if status != expected:
        fail("exit value %d, expected %d; stderr %r" % (status, expected, bytes(prog.err[-2000:])))

    # Every chatter line, once each and in order, on standard output.
    out = bytes(prog.out)
    pos = 0
    for run in range(1, prog.chatter_runs + 1):
        for i in range(1, CHATTER_LINES + 1):
            line = b"chatter %03d %06d " % (run, i)
            found = out.find(line, pos)
            if found < 0:
                fail("standard output lost the line %r" % line)
            pos = found + len(line)
    lines = out.count(b"\nchatter ") + (1 if out.startswith(b"chatter ") else 0)
    if lines != prog.chatter_runs * (CHATTER_LINES + 1):
        fail("standard output holds %d chatter lines, expected %d"
             % (lines, prog.chatter_runs * (CHATTER_LINES + 1)))
    print("test-hostile: passed: %d attacks, %d connections, %d bytes sent, %d chatter lines "
          "(%d bytes) all on standard output, memory grew %d KiB, exit value %d"
          % (7, figures["connections"], figures["bytes sent"], lines, len(out), grown >> 10, status))


if __name__ == "__main__":
    main()
