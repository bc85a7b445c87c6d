#!/usr/bin/python3
# bench.py - builds the same workloads for qzenTest, GoogleTest, doctest,
# Catch2 and CppUTest (per unit also Criterion) and prints one table, each
# figure beside GoogleTest's.
# Instruction counts come from callgrind (repeatable on a busy machine);
# times are CPU time, median of several runs, less an empty run.
# With --baseline REV the qzenTest workloads also run against the library
# of that git revision, one column "before".
# Usage: bench.py [--build DIR] [--runs N] [--jobs N] [--markdown FILE] [--readme] [--baseline REV]
#        [--checks-only | --units-only | --supervised-only | --leaks-only | --only per-unit,sizes,growth]
import argparse
import datetime
import glob
import itertools
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PEERS = os.path.join(HERE, "peers")
GTEST_SRC = "/usr/src/googletest/googletest"

FRAMEWORKS = [("qzenTest", "qzenTest"), ("gtest", "GoogleTest"), ("doctest", "doctest"),
              ("catch2", "Catch2"), ("cpputest", "CppUTest")]
BASE = "gtest"
CXXFLAGS = ["-std=c++11", "-pthread"]

PASS_N = 10000000          # timed passing checks
FAIL_N = 100000            # timed failing checks
PASS_GRIND = (1000, 201000)  # callgrind counts; the difference is divided
FAIL_GRIND = (100, 2100)
LINES_N = (10000, 100000)  # one unit, each failure at a line of its own
UNITS_N = 1000000          # units of one check, with the report
UNITS_STRACE_N = 10000     # units counted under strace
FLASH_TESTS = 50           # tests of the armhf size slope, with
FLASH_PER_TEST = (1, 11)   # this many checks each
BEFORE = "qzbefore"
# The frameworks measured with checks of a real within a tolerance and of memory.
KIND_FWS = ("qzenTest", "gtest", "cpputest")
# ... and with an equality without a message and an ordering.
BARE_FWS = ("qzenTest", "gtest")


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


class Run(object):
    def __init__(self, rc, cpu, rss, out):
        self.rc, self.cpu, self.rss, self.out = rc, cpu, rss, out


def run(cmd, env=None, quiet=True, capture=False, cwd=None):
    """Runs cmd; returns its exit value, CPU seconds (user + system, its
    children included), peak resident KiB and, when captured, its stderr."""
    theEnv = dict(os.environ)
    theEnv.update(env or {})
    stdout = subprocess.DEVNULL if quiet else None
    stderr = subprocess.PIPE if capture else (subprocess.DEVNULL if quiet else None)
    p = subprocess.Popen(cmd, env=theEnv, stdout=stdout, stderr=stderr, cwd=cwd)
    err = p.stderr.read().decode("utf-8", "replace") if capture else ""
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return Run(p.returncode, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, err)


LAUNCHER = []
JOBS = [os.cpu_count() or 2]  # --jobs


def measure(cmd, env=None, cwd=None):
    """Runs a workload program through the small launcher, output discarded."""
    if not LAUNCHER:
        return run(cmd, env=env, cwd=cwd)
    theEnv = dict(os.environ)
    theEnv.update(env or {})
    out = subprocess.run(LAUNCHER + cmd, env=theEnv, stdout=subprocess.PIPE, check=True, cwd=cwd).stdout.split()
    return Run(int(out[0]), float(out[1]), int(out[2]), "")


def must(cmd, **kw):
    r = run(cmd, quiet=True, capture=True, **kw)
    if r.rc != 0:
        log("bench: failed: %s\n%s" % (" ".join(cmd), r.out[-4000:]))
        sys.exit(1)
    return r


class Toolchain(object):
    def __init__(self, name, prefix, build):
        self.name = name
        self.prefix = prefix
        self.cxx = prefix + "g++"
        self.strip = prefix + "strip"
        self.dir = os.path.join(build, name)
        os.makedirs(self.dir, exist_ok=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)


def newer(target, sources):
    return os.path.exists(target) and all(
        os.path.getmtime(target) >= os.path.getmtime(s) for s in sources)


def include_dir(build):
    """One folder with the peers' headers, usable by any cross compiler too."""
    inc = os.path.join(build, "peer-include")
    os.makedirs(inc, exist_ok=True)
    for name, src in (("gtest", os.path.join(GTEST_SRC, "include", "gtest")),
                      ("doctest", "/usr/include/doctest"), ("catch2", "/usr/include/catch2"),
                      ("CppUTest", "/usr/include/CppUTest")):
        link = os.path.join(inc, name)
        if not os.path.lexists(link):
            os.symlink(src, link)
    return inc


def build_qzentest(tc, root=ROOT, name="qzenTest-build"):
    """Builds libqzenTest of the tree at root with CMake at -O2; returns the
    real library file."""
    bdir = tc.path(name)
    args = ["cmake", "-S", root, "-B", bdir, "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG", "-DBUILD_TESTING=OFF",
            "-DQZ_BUILD_EXAMPLES=OFF", "-DQZ_BUILD_BENCH=OFF"]
    if tc.name == "armhf":
        toolchain = os.path.join(ROOT, "cmake", "arm-linux-gnueabihf.cmake")
        if os.path.exists(toolchain):
            args.append("-DCMAKE_TOOLCHAIN_FILE=" + toolchain)
        else:
            args += ["-DCMAKE_SYSTEM_NAME=Linux", "-DCMAKE_SYSTEM_PROCESSOR=arm",
                     "-DCMAKE_CXX_COMPILER=" + tc.cxx]
    must(args)
    must(["cmake", "--build", bdir, "--target", "qzenTest", "-j", str(JOBS[0])])
    lib = os.path.realpath(os.path.join(bdir, "libqzenTest.so"))
    return lib


def build_peer_libs(tc, inc, pool):
    """Builds the peers' libraries as shared objects at -O2 from the sources
    Debian ships (CppUTest ships only a static archive, used as it is)."""
    jobs = {
        "gtest": ([os.path.join(GTEST_SRC, "src", "gtest-all.cc"),
                   os.path.join(GTEST_SRC, "src", "gtest_main.cc")], ["-I" + GTEST_SRC]),
        "doctest": ([os.path.join(PEERS, "doctestMain.cpp")], []),
        "catch2": ([os.path.join(PEERS, "catch2Main.cpp")], []),
    }
    libs = {}
    futures = []
    for fw, (sources, extra) in jobs.items():
        out = tc.path("lib%s.so" % fw)
        libs[fw] = out
        if not newer(out, sources):
            cmd = [tc.cxx] + CXXFLAGS + ["-O2", "-fPIC", "-shared", "-I" + inc] + extra + sources + ["-o", out]
            futures.append(pool.submit(must, cmd))
    for f in futures:
        f.result()
    if tc.name == "host":
        libs["cpputest"] = subprocess.run([tc.cxx, "-print-file-name=libCppUTest.a"],
                                          capture_output=True, text=True).stdout.strip()
    return libs


def link_flags(fw, tc, libs):
    if fw == "cpputest":
        return ["-lCppUTest"]
    lib = libs[fw]
    d = os.path.dirname(lib)
    name = "qzenTest" if fw in ("qzenTest", BEFORE) else fw
    return ["-L" + d, "-Wl,-rpath," + d, "-l" + name]


def compile_flags(fw, inc, root=ROOT):
    if fw in ("qzenTest", BEFORE):
        return ["-I" + os.path.join(root, "qzenTest"), "-I" + os.path.join(root, "platform")]
    return ["-I" + inc]


def baseline_tree(rev, build, name="baseline-src"):
    """Extracts git revision rev of this repository below build, in the folder
    name; returns that folder."""
    tree = os.path.join(build, name)
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    archive = subprocess.run(["git", "-C", ROOT, "archive", rev], stdout=subprocess.PIPE, check=True).stdout
    subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
    return tree


def flash_source(fw, per_test, variant):
    """FLASH_TESTS tests of per_test equality checks on values the compiler cannot see,
    each check with a text of its own and a small expected value; variant
    "d" puts a value into qzenTest's message and uses CppUTest's CHECK_EQUAL.
    Variant "near" checks a real within a tolerance, "mem" 8 bytes of memory
    (qzenTest, GoogleTest and CppUTest only); "bare" an equality without a
    message, "lt" an ordering without one (qzenTest and GoogleTest only)."""
    head = {
        "qzenTest": ["#include <qzenTest/qzTestUnit.h>"],
        "gtest": ["#include <gtest/gtest.h>"],
        "doctest": ["#include <doctest/doctest.h>"],
        "catch2": ["#include <catch2/catch.hpp>"],
        "cpputest": ["#include <CppUTest/TestHarness.h>", "TEST_GROUP(Flash)", "{", "};"],
    }[fw]
    lines = head + ["extern const int* gValues;"]
    if variant in ("near", "mem"):
        lines += ["#include <string.h>", "extern const double* gReals;", "extern const unsigned char* gBytes;",
                  "extern const unsigned char gWanted[200][8];"]
    for t in range(FLASH_TESTS):
        lines.append({
            "qzenTest": "void Test%d()" % t,
            "gtest": "TEST(Flash, Test%d)" % t,
            "doctest": 'TEST_CASE("Test%d")' % t,
            "catch2": 'TEST_CASE("Test%d")' % t,
            "cpputest": "TEST(Flash, Test%d)" % t,
        }[fw])
        lines += ["{", {"near": "    const double* r = gReals;", "mem": ""}.get(variant, "    const int* v = gValues;")]
        for j in range(per_test):
            a, b = "v[%d]" % (j % 8), "(%d %% 200)" % (t * per_test + j)
            real, mem = "r[%d]" % (j % 8), ("gBytes + %d" % (j % 8), "gWanted[%d]" % ((t * per_test + j) % 200))
            near = "%d.5" % ((t * per_test + j) % 200)
            if variant == "near":
                check = {
                    "qzenTest": 'QZTEST_EXPECT_NEAR(%s, %s, 0.01, F("r differs\\n"));' % (real, near),
                    "gtest": "EXPECT_NEAR(%s, %s, 0.01);" % (real, near),
                    "cpputest": "DOUBLES_EQUAL(%s, %s, 0.01);" % (near, real),
                }[fw]
            elif variant == "mem":
                check = {
                    "qzenTest": 'QZTEST_EXPECT_MEM_EQ(%s, %s, 8, F("bytes differ\\n"));' % mem,
                    "gtest": "EXPECT_TRUE(memcmp(%s, %s, 8) == 0);" % mem,
                    "cpputest": "MEMCMP_EQUAL(%s, %s, 8);" % (mem[1], mem[0]),
                }[fw]
            elif variant in ("bare", "lt"):
                check = {
                    ("qzenTest", "bare"): "QZTEST_EXPECT_EQ(%s, %s);",
                    ("qzenTest", "lt"): "QZTEST_EXPECT_LT(%s, %s);",
                    ("gtest", "bare"): "EXPECT_EQ(%s, %s);",
                    ("gtest", "lt"): "EXPECT_LT(%s, %s);",
                }[(fw, variant)] % (a, b)
            elif fw == "qzenTest":
                msg = 'F("v is %%d\\n", %s)' % a if variant == "d" else 'F("v differs\\n")'
                check = "QZTEST_EXPECT_EQ(%s, %s, %s);" % (a, b, msg)
            elif fw == "gtest":
                check = "EXPECT_EQ(%s, %s);" % (a, b)
            elif fw == "doctest":
                check = "CHECK_EQ(%s, %s);" % (a, b)
            elif fw == "catch2":
                check = "CHECK(%s == %s);" % (a, b)
            else:
                check = ("CHECK_EQUAL(%s, %s);" if variant == "d" else "LONGS_EQUAL(%s, %s);") % (b, a)
            lines.append("    " + check)
        lines.append("}")
    return "\n".join(lines) + "\n"


def section_sizes(tc, path):
    """Returns (bytes of all .text sections, bytes loaded but for bss) of an
    object or program."""
    out = subprocess.run([tc.prefix + "size", "-A", path], capture_output=True, text=True, check=True).stdout
    text = 0
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].startswith(".text") and parts[1].isdigit():
            text += int(parts[1])
    berkeley = subprocess.run([tc.prefix + "size", path], capture_output=True, text=True, check=True).stdout
    row = berkeley.splitlines()[1].split()
    return text, int(row[0]) + int(row[1])


def flash_per_check(tc, fw, variant, inc, root=ROOT):
    """Bytes per check at -Os for tc: the slope of the object's .text, and of
    what a linked program loads (code, constants, relocations), between the
    two FLASH_PER_TEST counts, so that what a test costs apart from its checks
    stays out."""
    sizes = []
    for n in FLASH_PER_TEST:
        base = tc.path("flash_%s_%s_%d" % (fw, variant, n))
        with open(base + ".cpp", "w") as f:
            f.write(flash_source("qzenTest" if fw == BEFORE else fw, n, variant))
        must([tc.cxx] + CXXFLAGS + ["-Os"] + compile_flags(fw, inc, root) + ["-c", base + ".cpp", "-o", base + ".o"])
        # Linked only to see what it loads: the framework's own symbols stay unresolved.
        must([tc.cxx, "-Os", "-pthread", base + ".o", "-o", base, "-Wl,--unresolved-symbols=ignore-all"])
        sizes.append((section_sizes(tc, base + ".o")[0], section_sizes(tc, base)[1]))
    span = float(FLASH_TESTS * (FLASH_PER_TEST[1] - FLASH_PER_TEST[0]))
    return (sizes[1][0] - sizes[0][0]) / span, (sizes[1][1] - sizes[0][1]) / span


def strace_calls(cmd, env, cwd, path):
    """System calls made by cmd under strace -c: (all, write)."""
    theEnv = dict(os.environ)
    theEnv.update(env)
    subprocess.run(["strace", "-f", "-c", "-o", path] + cmd, env=theEnv, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = writes = 0
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] == "total":
                total = int(parts[3])
            elif len(parts) >= 5 and parts[-1] == "write":
                writes = int(parts[3])
    return total, writes


def main_objects(fw, tc, inc):
    """CppUTest's generated program needs a main beside the tests."""
    if fw != "cpputest":
        return []
    obj = tc.path("cpputestMain.o")
    src = os.path.join(PEERS, "cpputestMain.cpp")
    if not newer(obj, [src]):
        must([tc.cxx] + CXXFLAGS + ["-O2", "-c", src, "-o", obj])
    return [obj]


def stripped_size(tc, path):
    copy = path + ".stripped"
    shutil.copyfile(path, copy)
    how = "--strip-unneeded" if path.endswith(".a") else "--strip-all"
    must([tc.strip, how, copy])
    size = os.path.getsize(copy)
    os.remove(copy)
    return size


def grind(cmd, env):
    """Instructions executed by cmd under callgrind."""
    r = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
            env=env, quiet=True, capture=True)
    for line in r.out.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    log("bench: no callgrind count for %s\n%s" % (cmd, r.out[-2000:]))
    return None


def per_check_instructions(prog, fail, counts, env):
    lo, hi = counts
    base = dict(env, BENCH_FAIL="1" if fail else "0")
    a = grind([prog], dict(base, BENCH_N=str(lo)))
    b = grind([prog], dict(base, BENCH_N=str(hi)))
    if a is None or b is None:
        return None
    return float(b - a) / (hi - lo)


def fmt_num(v, kind):
    if v is None:
        return "n/a"
    if kind == "instr":
        return "%.1f" % v if v < 1000 else "{:,.0f}".format(v)
    if kind == "ns":
        return "%.1f" % v if v < 1000 else "{:,.0f}".format(v)
    if kind == "s":
        return "%.2f" % v
    if kind == "kib":
        return "%.1f" % (v / 1024.0) if v < 100 * 1024 else "{:,.0f}".format(v / 1024.0)
    if kind == "rss":
        return "{:,.0f}".format(v)
    if kind == "minstr":
        return "{:,.1f}".format(v / 1e6) if v < 1e8 else "{:,.0f}".format(v / 1e6)
    if kind in ("f1", "f2"):
        return ("%." + kind[1] + "f") % v
    if kind == "count":
        return "{:,.0f}".format(v)
    if kind == "calls":
        return "%.2f" % v
    return str(v)


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    gxx = subprocess.run(["g++", "-dumpfullversion"], capture_output=True, text=True).stdout.strip()
    return "%s, %d cores, %s, g++ %s" % (model, os.cpu_count() or 0, platform.machine(), gxx)


JUNIT_UNITS_N = 100000      # units timed with and without -junit
JUNIT_UNITS_GRIND = (1000, 11000)


def build_menu_units(host, lib):
    """The program of many units in a menu (qzBenchMenuUnits) against the
    library lib; returns its path."""
    prog = host.path("qzBenchMenuUnits")
    must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags("qzenTest", None) +
         [os.path.join(HERE, "qzBenchMenuUnits.cpp"), "-o", prog] + link_flags("qzenTest", host, {"qzenTest": lib}))
    return prog


def build_channel(host, lib):
    """The channel program (qzBenchChannel) against the library lib; returns its path.
    The ring and the clock are the library's own, not exported: it builds a copy in."""
    prog = host.path("qzBenchChannel")
    own = [os.path.join(ROOT, "platform", name) for name in ("qzChild.cpp", "qzClock.cpp")]
    must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags("qzenTest", None) +
         [os.path.join(HERE, "qzBenchChannel.cpp")] + own + ["-o", prog] + link_flags("qzenTest", host, {"qzenTest": lib}))
    return prog


def junit_units_figures(host, prog, runs):
    """The cost of a unit, unattended, with and without -junit: qzenTest alone,
    prog the program of build_menu_units. Returns the lines of a small table."""
    report = host.path("units.xml")
    env = {"QZ_TELNET_PORT": "0"}
    ways = (("without -junit", ["-auto"]), ("with -junit", ["-auto", "-junit", report]))
    instr, times, rss = {}, {}, {}
    for name, args in ways:
        lo, hi = JUNIT_UNITS_GRIND
        a = grind([prog] + args, dict(env, BENCH_N=str(lo)))
        b = grind([prog] + args, dict(env, BENCH_N=str(hi)))
        instr[name] = None if a is None or b is None else float(b - a) / (hi - lo)
    for _ in range(runs):
        for name, args in ways:
            for count in (0, JUNIT_UNITS_N):
                r = measure([prog] + args, env=dict(env, BENCH_N=str(count)))
                times.setdefault((name, count), []).append(r.cpu)
                if count == JUNIT_UNITS_N:
                    rss.setdefault(name, []).append(r.rss)
    for name, _ in ways:
        t = statistics.median(times[(name, JUNIT_UNITS_N)]) - statistics.median(times[(name, 0)])
        times[name] = max(t, 0.0) * 1e9 / JUNIT_UNITS_N
        rss[name] = statistics.median(rss[name])
    a, b = ways[0][0], ways[1][0]
    lines = ["| per unit of one passing check, unattended (N=100,000) | without -junit | with -junit | -junit adds |",
             "|---|---|---|---|"]
    for title, vals, kind in (("instructions (callgrind)", instr, "instr"), ("ns (CPU time)", times, "ns"),
                              ("peak memory of the run (KiB)", rss, "rss")):
        if vals[a] is None or vals[b] is None:
            lines.append("| %s | n/a | n/a | n/a |" % title)
            continue
        lines.append("| %s | %s | %s | %s |" % (title, fmt_num(vals[a], kind), fmt_num(vals[b], kind),
                                              fmt_num(vals[b] - vals[a], kind)))
    size = os.path.getsize(report) if os.path.exists(report) else 0
    lines.append("")
    lines.append("The report of the 100,000 units is %s KiB; a passing check sends no event, so -junit "
                 "adds nothing per check." % fmt_num(size, "kib"))
    return lines


SUPERVISED_STRACE = (0, 10000)   # units of the system-call counts per process
SUPERVISED_BYTES_N = 3000000     # units of the run whose report bytes are summed


def per_process_lines(cmd, env, folder, calls=None):
    """System calls of each process of cmd under strace -ff: a list of
    (lines, path), first started first; calls limits what is traced."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    trace = ["-e", "trace=" + calls] if calls else []
    subprocess.run(["strace", "-ff", "-o", os.path.join(folder, "t")] + trace + cmd, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = []
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        with open(path, errors="replace") as f:
            found.append((int(name.split(".")[-1]), sum(1 for _ in f), path))
    return [(n, p) for _, n, p in sorted(found)]


def supervised_figures(host, prog, channel):
    """The supervised run through MainMenu (prog, of build_menu_units): system
    calls and instructions per unit of the test process and of the
    supervisor, against a run in one process; the ring against a pipe
    (channel, qzBenchChannel); the bytes a long run writes for its JUnit
    report against the report's size. Returns the lines of a small table."""
    env = dict(os.environ, QZ_TELNET_PORT="0")
    folder = host.path("supervised-strace")
    lo, hi = SUPERVISED_STRACE
    calls = {}
    for way, extra in (("supervised", []), ("one process", ["-one-process"])):
        a = per_process_lines([prog, "-auto"] + extra, dict(env, BENCH_N=str(lo)), folder)
        b = per_process_lines([prog, "-auto"] + extra, dict(env, BENCH_N=str(hi)), folder)
        # The test process is the last started; the supervisor the first.
        calls[(way, "test")] = (b[-1][0] - a[-1][0]) / float(hi - lo)
        calls[(way, "supervisor")] = (b[0][0] - a[0][0]) / float(hi - lo) if len(b) > 1 else None
    instr = {}
    glo, ghi = JUNIT_UNITS_GRIND
    for way, extra in (("supervised", []), ("one process", ["-one-process"])):
        counts = []
        for n in (glo, ghi):
            r = run(["valgrind", "--tool=callgrind", "--trace-children=yes", "--callgrind-out-file=/dev/null",
                     prog, "-auto"] + extra, env=dict(env, BENCH_N=str(n)), quiet=True, capture=True)
            counts.append([int(l.split(":")[-1]) for l in r.out.splitlines() if "Collected :" in l])
        if len(counts[0]) != len(counts[1]) or not counts[0]:
            instr[(way, "test")] = instr[(way, "supervisor")] = None
            continue
        # callgrind reports the child first: it ends first.
        diffs = [(b - a) / float(ghi - glo) for a, b in zip(counts[0], counts[1])]
        instr[(way, "test")] = diffs[0]
        instr[(way, "supervisor")] = diffs[1] if len(diffs) > 1 else None
    lines = ["| per unit of one passing check, through MainMenu -auto | test process | supervisor | "
             "one process (-one-process) |", "|---|---|---|---|"]
    for title, vals, kind in (("system calls (strace -ff, %s units)" % fmt_num(hi, "count"), calls, "calls"),
                              ("instructions (callgrind)", instr, "instr")):
        def shown(v):
            return "n/a" if v is None else fmt_num(v, kind)
        lines.append("| %s | %s | %s | %s |" % (title, shown(vals[("supervised", "test")]),
                                              shown(vals[("supervised", "supervisor")]),
                                              shown(vals[("one process", "test")])))
    lines.append("")
    ring = {}
    for way in ("ring", "pipe"):
        out = subprocess.run([channel], env=dict(env, BENCH_CHANNEL=way, BENCH_N="1000000"),
                             capture_output=True, text=True).stdout
        ns = [l.split(", ")[-1].split()[0] for l in out.splitlines() if l.startswith(way + ":")]
        traced = per_process_lines([channel], dict(env, BENCH_CHANNEL=way, BENCH_N="100000"), folder)
        ring[way] = (ns[0] if ns else "n/a", (traced[-1][0] / 100000.0) if traced else None)
    lines.append("| channel, 1,000,000 records of 48 bytes | ns per record | system calls per record of the sender |")
    lines.append("|---|---|---|")
    for way in ("ring", "pipe"):
        lines.append("| %s | %s | %s |" % ("shared ring" if way == "ring" else "pipe", ring[way][0],
                                         "n/a" if ring[way][1] is None else "%.2f" % ring[way][1]))
    lines.append("")
    report = host.path("supervised-bytes.xml")
    # The supervisor alone is traced (no -f): it writes every byte of the report.
    trace = host.path("supervised-bytes.strace")
    subprocess.run(["strace", "-o", trace, "-e", "trace=write,pwrite64,copy_file_range,sendfile",
                    prog, "-auto", "-junit", report], env=dict(env, BENCH_N=str(SUPERVISED_BYTES_N)),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    written = 0
    with open(trace, errors="replace") as f:
        for line in f:
            if line.startswith(("write(", "pwrite64(", "copy_file_range(", "sendfile(")) and "= " in line:
                value = line.rsplit("= ", 1)[1].split()[0]
                written += int(value) if value.lstrip("-").isdigit() and int(value) > 0 else 0
    size = os.path.getsize(report) if os.path.exists(report) else 0
    lines.append("A supervised run of %s units with `-junit` writes %s MB for a report of %s MB (%.1f times its size), "
                 "every byte the supervisor writes counted (the first document, the hidden pieces and the bytes that show "
                 "them, the last document)." %
                 (fmt_num(SUPERVISED_BYTES_N, "count"), "%.1f" % (written / 1e6), "%.1f" % (size / 1e6),
                  written / float(size) if size else 0.0))
    return lines


LEAK_PAIRS_N = 2000000        # timed malloc/free pairs of 32 bytes
LEAK_PAIRS_GRIND = (1000, 101000)
LEAK_PAIRS_MEMCHECK_N = 200000  # valgrind's memcheck is slower: fewer
LEAK_LIVE_N = 200000          # blocks of 32 bytes kept live, for the memory per block


def build_leak_programs(host, lib):
    """The allocation workload (qzBenchLeaks) against the library lib, the
    leak checks component built beside it, and CppUTest's. Returns
    (program, component, CppUTest program)."""
    bdir = os.path.dirname(lib)
    must(["cmake", "--build", bdir, "--target", "qzenTestLeaks", "-j", str(JOBS[0])])
    component = os.path.realpath(os.path.join(bdir, "libqzenTestLeaks.so"))
    prog = host.path("qzBenchLeaks")
    must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags("qzenTest", None) +
         [os.path.join(HERE, "qzBenchLeaks.cpp"), "-o", prog] + link_flags("qzenTest", host, {"qzenTest": lib}))
    cpputest = host.path("cpputestLeaks")
    must([host.cxx] + CXXFLAGS + ["-O2", "-I" + PEERS, os.path.join(PEERS, "cpputestLeaks.cpp"), "-o", cpputest] +
         link_flags("cpputest", host, {}))
    return prog, component, cpputest


def leak_figures(prog, component, cpputest, runs):
    """The cost of the leak checks on one malloc/free pair and per live block,
    beside the plain C library, CppUTest's detector and valgrind's memcheck.
    Returns the lines of a small table."""
    memcheck = ["valgrind", "--tool=memcheck", "--leak-check=full", "-q"]
    ways = (("C library", [prog], {}),
            ("qzenTest leak checks", [prog], {"LD_PRELOAD": component}),
            ("CppUTest's detector", [cpputest], {}),
            ("valgrind memcheck", memcheck + [prog], {}))
    env = {"QZ_TELNET_PORT": "0"}
    instr, times, memory = {}, {}, {}
    lo, hi = LEAK_PAIRS_GRIND
    for name, cmd, extra in ways:
        if cmd[0] == "valgrind":
            instr[name] = None  # its own instructions are not countable under callgrind
            continue
        a = grind(cmd, dict(env, BENCH_N=str(lo), **extra))
        b = grind(cmd, dict(env, BENCH_N=str(hi), **extra))
        instr[name] = None if a is None or b is None else float(b - a) / (hi - lo)
    for name, cmd, extra in ways:
        pairs = LEAK_PAIRS_MEMCHECK_N if cmd[0] == "valgrind" else LEAK_PAIRS_N
        cpu, rss = {}, {}
        for _ in range(runs):
            for count, live in ((0, 0), (pairs, 0), (0, LEAK_LIVE_N)):
                r = measure(cmd, env=dict(env, BENCH_N=str(count), BENCH_LIVE=str(live), **extra))
                cpu.setdefault((count, live), []).append(r.cpu)
                rss.setdefault((count, live), []).append(r.rss)
        t = statistics.median(cpu[(pairs, 0)]) - statistics.median(cpu[(0, 0)])
        times[name] = max(t, 0.0) * 1e9 / pairs
        grown = statistics.median(rss[(0, LEAK_LIVE_N)]) - statistics.median(rss[(0, 0)])
        memory[name] = max(grown, 0) * 1024.0 / LEAK_LIVE_N
    base = ways[0][0]
    lines = ["| one malloc/free pair of 32 bytes, inside a unit | " + " | ".join(w[0] for w in ways) + " |",
             "|---|" + "---|" * len(ways)]
    for title, vals, kind in (("instructions (callgrind)", instr, "instr"), ("ns (CPU time)", times, "ns"),
                              ("bytes of memory per live block of 32 (peak RSS)", memory, "f1")):
        lines.append("| %s | %s |" % (title, " | ".join(fmt_num(vals[w[0]], kind) for w in ways)))
    lines.append("")
    lines.append("A live block costs the leak checks %s bytes beyond the C library's own %s (its slot in the table, "
                 "kept at most half full, and the old table beside the new one while it doubles); the checks' "
                 "work at a unit's end grows with the live heap and is not "
                 "in these figures." % (fmt_num(memory[ways[1][0]] - memory[base], "f1"), fmt_num(memory[base], "f1")))
    return lines


PEAK_FAILURES_N = 10000000  # failures at one line, for the peak memory with and without the report
PEAK_UNITS_N = 1000000      # units of one check, likewise
REWRITE_RUNS = 3
# What a peer's run of PEAK_FAILURES_N needs, KiB per failure (measured at
# 1,000,000): a run that would not fit in the memory free now runs a tenth
# of the failures, and says so.
PEER_KIB_PER_FAILURE = {"gtest": 0.37, "gtest-xml": 1.4, "doctest": 0.001, "doctest-junit": 0.26}


def mem_available_kib():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rewrite_times(cmd, env, cwd, path):
    """Runs cmd under strace, seeing its unlinks, renames, positioned writes
    and syncs: for each document put in place (the stale name removed, then
    renamed) and each update of the report where it lies (its writes and
    sync, ended by the one byte that shows them), the seconds from the start
    when it was done and the seconds it took; and the seconds the run took."""
    theEnv = dict(os.environ)
    theEnv.update(env)
    subprocess.run(["strace", "-f", "--seccomp-bpf", "-ttt", "-T", "-e",
                    "trace=execve,unlink,unlinkat,rename,pwrite64,fsync", "-o", path] + cmd, env=theEnv, cwd=cwd,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start, begun, documents, end, spent = None, None, [], None, 0.0
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3:
                continue
            at = float(parts[1])
            took = float(line.rsplit("<", 1)[1].rstrip(">\n")) if line.rstrip().endswith(">") else 0.0
            if start is None and "execve(" in line:
                start = at
            elif "unlink" in line and '.tmp"' in line:
                begun = at
            elif "rename(" in line and "= 0" in line and begun is not None:
                documents.append((at + took - start, at + took - begun))
                begun = None
            elif "pwrite64(" in line or "fsync(" in line:
                spent += took
                if 'pwrite64(' in line and ', " ", 1, ' in line:
                    documents.append((at + took - start, spent))
                    spent = 0.0
            elif "+++ exited" in line:
                end = at
    return documents, end - start


def junit_report_figures(host, hostlibs, inc, progs, units, menu_units, runs):
    """Peak memory with and without the JUnit report (qzenTest, GoogleTest,
    doctest) of many failures at one line and of many units (menu_units the
    program of build_menu_units); the cost of keeping the report up to date
    as the run goes, and the loss window it leaves. Returns the lines of two small
    tables."""
    work = host.path("junit-report")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    report = os.path.join(work, "report.xml")
    env = {"QZ_TELNET_PORT": "0"}
    doctest_units = None
    if "doctest" in hostlibs:
        doctest_units = host.path("doctestUnits")
        must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags("doctest", inc) +
             [os.path.join(PEERS, "doctestUnits.cpp"), "-o", doctest_units] + link_flags("doctest", host, hostlibs))
    fail = dict(env, BENCH_FAIL="1")
    # column: (framework key for the memory estimate, failures command and
    # environment, units command and environment)
    columns = [
        ("qzenTest", None, ([progs["qzenTest"]], fail), ([menu_units, "-auto"], dict(env, BENCH_DISTINCT="1"))),
        ("qzenTest -junit", None, ([progs["qzenTest"]], dict(fail, BENCH_JUNIT=report)),
         ([menu_units, "-auto", "-junit", report], dict(env, BENCH_DISTINCT="1"))),
    ]
    if "gtest" in progs:
        columns += [
            ("GoogleTest", "gtest", ([progs["gtest"]], fail), ([units["gtest"]], env) if "gtest" in units else None),
            ("GoogleTest XML", "gtest-xml", ([progs["gtest"]], dict(fail, GTEST_OUTPUT="xml:" + report)),
             ([units["gtest"]], dict(env, GTEST_OUTPUT="xml:" + report)) if "gtest" in units else None),
        ]
    if "doctest" in progs:
        junit = ["--reporters=junit", "--out=" + report]
        columns += [
            ("doctest", "doctest", ([progs["doctest"]], fail), ([doctest_units], env) if doctest_units else None),
            ("doctest JUnit", "doctest-junit", ([progs["doctest"]] + junit, fail),
             ([doctest_units] + junit, env) if doctest_units else None),
        ]
    rows = {"failures": {}, "units": {}, "same": {}}
    for name, key, failures, unit_run in columns:
        n = PEAK_FAILURES_N
        if key is not None and PEER_KIB_PER_FAILURE[key] * n * 1.5 > mem_available_kib():
            n //= 10
        log("bench: peak memory of %s, %d failures at one line" % (name, n))
        r = measure(failures[0], env=dict(failures[1], BENCH_N=str(n)), cwd=work)
        rows["failures"][name] = (r.rss, n)
        if unit_run is not None:
            log("bench: peak memory of %s, %d units" % (name, PEAK_UNITS_N))
            r = measure(unit_run[0], env=dict(unit_run[1], BENCH_N=str(PEAK_UNITS_N)), cwd=work)
            rows["units"][name] = (r.rss, PEAK_UNITS_N)
    for name, args in (("qzenTest", [menu_units, "-auto"]), ("qzenTest -junit", [menu_units, "-auto", "-junit", report])):
        r = measure(args, env=dict(env, BENCH_N=str(PEAK_UNITS_N)), cwd=work)
        rows["same"][name] = (r.rss, PEAK_UNITS_N)

    names = [c[0] for c in columns]
    lines = ["| peak memory of the run (KiB) | " + " | ".join(names) + " |", "|---" * (len(names) + 1) + "|"]
    for key, title in (("failures", "{:,} failures at one line".format(PEAK_FAILURES_N)),
                       ("units", "{:,} units of one check, a name each".format(PEAK_UNITS_N)),
                       ("same", "{:,} units of one check, all of one name".format(PEAK_UNITS_N))):
        cells = []
        for name in names:
            v = rows[key].get(name)
            if v is None:
                cells.append("n/a")
            elif v[1] != (PEAK_FAILURES_N if key == "failures" else PEAK_UNITS_N):
                cells.append("{:,} (at {:,}: too big for this machine)".format(v[0], v[1]))
            else:
                cells.append("{:,}".format(v[0]))
        lines.append("| %s | %s |" % (title, " | ".join(cells)))

    # Keeping the report up to date as the run goes: its time, from the
    # system calls of each document and update; the run with and without it.
    log("bench: the cost of keeping the report up to date, %d units" % PEAK_UNITS_N)
    uenv = dict(env, BENCH_N=str(PEAK_UNITS_N))
    ways = (("without -junit", [menu_units, "-auto"]), ("with -junit", [menu_units, "-auto", "-junit", report]))
    cpu, wall = {}, {}
    for _ in range(max(1, min(runs, REWRITE_RUNS))):
        for name, args in ways:
            started = time.monotonic()
            r = measure(args, env=uenv, cwd=work)
            wall.setdefault(name, []).append(time.monotonic() - started)
            cpu.setdefault(name, []).append(r.cpu)
    size = os.path.getsize(report)
    documents, ended = rewrite_times(ways[1][1], uenv, work, os.path.join(work, "strace"))
    updates = documents[1:-1]  # not the provisional one, not the complete report
    spent = sum(took for _, took in updates)
    marks = [0.0] + [at for at, _ in documents]
    gaps = [b - a for a, b in zip(marks, marks[1:-1])] or [0.0]
    lines += ["", "| {:,} units of one check, one name | without -junit | with -junit | -junit adds |".format(
        PEAK_UNITS_N), "|---|---|---|---|"]
    for title, values in (("CPU s", cpu), ("wall s", wall)):
        a, b = statistics.median(values[ways[0][0]]), statistics.median(values[ways[1][0]])
        lines.append("| %s | %.2f | %.2f | %.2f |" % (title, a, b, b - a))
    lines += ["", "With -junit the run (%.2f s under strace, which stops it at each write of the report) showed what "
              "had ended %d times between the provisional document and the complete report; the updates (their "
              "hidden writes, the sync and the byte that shows them) took %.2f s in all (%.0f %% of the run), the "
              "longest %.2f s; the longest time without an update, what a SIGKILL can lose, was %.2f s. The report "
              "is {:,} KiB; while the run goes it is its own spool, and the complete report a second copy for a "
              "moment.".format(size // 1024) % (ended, len(updates), spent, 100.0 * spent / ended if ended else 0,
                                                 max([took for _, took in updates] or [0.0]), max(gaps))]
    return lines


CHECK_ROWS = [
    ("ipass", "instructions per passing equality check, constant message (GoogleTest: EXPECT_EQ)", "c"),
    ("ipass_bare", "instructions per passing equality check without a message (EXPECT_EQ)", "bare"),
    ("ipass_lt", "instructions per passing ordering check without a message (EXPECT_LT)", "lt"),
]


def check_figures(build, inc, baseline, pool):
    """The rows of --checks-only: instructions per passing check on the host
    and armhf -Os bytes per check (.text, and loaded) of an equality with a
    constant message, one without a message and an ordering, qzenTest beside
    GoogleTest and, with a baseline, the library of that revision (which has
    no checks without a message)."""
    host = Toolchain("host", "", build)
    fws = ["qzenTest", "gtest"]
    roots = {"qzenTest": ROOT}
    libs = build_peer_libs(host, inc, pool)
    libs["qzenTest"] = build_qzentest(host)
    if baseline:
        roots[BEFORE] = baseline_tree(baseline, build)
        libs[BEFORE] = build_qzentest(host, roots[BEFORE], "qzbefore-build")
        fws.append(BEFORE)
    env = {"QZ_TELNET_PORT": "0"}
    res = {}
    for fw in fws:
        src = {"gtest": os.path.join(PEERS, "gtestChecks.cpp")}.get(fw, os.path.join(HERE, "qzBenchChecks.cpp"))
        prog = host.path(fw + "Checks")
        must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags(fw, inc, roots.get(fw, ROOT)) + [src, "-o", prog] +
             link_flags(fw, host, libs))
        res[("ipass", fw)] = pool.submit(per_check_instructions, prog, False, PASS_GRIND, env)
        if fw == BEFORE:
            continue
        kinds = prog
        if fw == "qzenTest":
            kinds = host.path("qzenTestValueChecks")
            must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags(fw, inc) +
                 [os.path.join(HERE, "qzBenchValueChecks.cpp"), "-o", kinds] + link_flags(fw, host, libs))
        for kind in ("bare", "lt"):
            res[("ipass_" + kind, fw)] = pool.submit(
                per_check_instructions, kinds, False, PASS_GRIND, dict(env, BENCH_KIND=kind))
    arm = None
    if shutil.which("arm-linux-gnueabihf-g++"):
        arm = Toolchain("armhf", "arm-linux-gnueabihf-", build)
        for fw in fws:
            for variant in ("c",) + (("bare", "lt") if fw != BEFORE else ()):
                res[("flash_" + variant, fw)] = pool.submit(flash_per_check, arm, fw, variant, inc,
                                                             roots.get(fw, ROOT))
    names = {"qzenTest": "qzenTest", "gtest": "GoogleTest", BEFORE: "qzenTest before (%s)" % baseline}
    lines = ["| figure | " + " | ".join(names[fw] for fw in fws) + " |", "|---" * (len(fws) + 1) + "|"]
    for key, title, variant in CHECK_ROWS:
        cells = [fmt_num(res[(key, fw)].result(), "instr") if (key, fw) in res else "" for fw in fws]
        lines.append("| %s | %s |" % (title, " | ".join(cells)))
    if arm is not None:
        for variant, what in (("c", "equality check, constant message"), ("bare", "equality check without a message"),
                              ("lt", "ordering check without a message")):
            for index, kind in ((0, ".text bytes"), (1, "bytes loaded (linked PIE program)")):
                cells = [fmt_num(res[("flash_" + variant, fw)].result()[index], "f1")
                         if ("flash_" + variant, fw) in res else "" for fw in fws]
                lines.append("| armhf -Os %s per %s | %s |" % (kind, what, " | ".join(cells)))
UNIT_GRIND = (1000, 11000)       # units counted by callgrind; the difference is divided
UNIT_STRACE = (1000, 11000)      # units counted by strace -f -c (a run of none fails)
UNIT_WALL = (1000, 101000)       # units timed by the wall clock
CRITERION_GRIND = (10, 60)       # Criterion forks a child per test: fewer of them
CRITERION_STRACE = (0, 100)
CRITERION_WALL = (0, 200)
# How much a figure of this tree may be above the README's before it is a
# regression: instruction counts, system calls and sizes barely move from
# run to run, times by a third on a busy machine.
NOISE = {"instr": 0.02, "calls": 0.05, "time": 0.35, "bytes": 0.01}


def grind_all(cmd, env):
    """Instructions executed by cmd and every process it forks, under callgrind."""
    r = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
            env=env, quiet=True, capture=True)
    counts = [int(line.split(":")[-1]) for line in r.out.splitlines() if "Collected :" in line]
    if not counts:
        log("bench: no callgrind count for %s\n%s" % (cmd, r.out[-2000:]))
        return None
    return sum(counts)


def wall_seconds(cmd, env, cwd, runs):
    """Median wall-clock seconds of cmd, its output discarded."""
    times = []
    for _ in range(runs):
        started = time.monotonic()
        r = run(cmd, env=env, cwd=cwd)
        times.append(time.monotonic() - started)
        if r.rc != 0:
            log("bench: %s exited %d" % (" ".join(cmd), r.rc))
    return statistics.median(times)


def build_unit_programs(host, hostlibs, inc):
    """The per-unit workloads, each one passing check a registered test:
    {column: (command for a count N, environment for N, counts of callgrind,
    strace and wall clock)}. qzenTest's goes through MainMenu unattended."""
    env = {"QZ_TELNET_PORT": "0"}
    counted = lambda n: dict(env, BENCH_N=str(n))
    counts = (UNIT_GRIND, UNIT_STRACE, UNIT_WALL)
    progs = {}
    if "qzenTest" in hostlibs:
        menu = build_menu_units(host, hostlibs["qzenTest"])
        progs["qzenTest"] = (lambda n: [menu, "-auto"], counted, counts)
        # a report of its own for each run: callgrind's runs go on while
        # strace and the clock run the same counts
        reports = itertools.count()
        progs["qzenTest -junit"] = (
            lambda n: [menu, "-auto", "-junit", host.path("per-unit-%d-%d.xml" % (n, next(reports)))],
            counted, counts)
    for fw, src in (("gtest", "gtestUnits.cpp"), ("doctest", "doctestUnits.cpp"), ("catch2", "catch2Units.cpp")):
        if fw not in hostlibs:
            continue
        prog = host.path(fw + "PerUnit")
        must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags(fw, inc) + [os.path.join(PEERS, src), "-o", prog] +
             link_flags(fw, host, hostlibs))
        progs[fw] = (lambda n, prog=prog: [prog], counted, counts)
    if os.path.exists("/usr/include/criterion/criterion.h"):
        built = {}
        for n in sorted(set(CRITERION_GRIND + CRITERION_STRACE + CRITERION_WALL)):
            src, prog = host.path("criterion%d.c" % n), host.path("criterion%d" % n)
            must([sys.executable, os.path.join(PEERS, "criterionUnits.py"), str(n), src])
            must(["gcc", "-O2", src, "-o", prog, "-lcriterion"])
            built[n] = prog
        progs["criterion"] = (lambda n: [built[n], "--jobs=1"], counted,
                              (CRITERION_GRIND, CRITERION_STRACE, CRITERION_WALL))
    else:
        log("bench: no Criterion (libcriterion-dev), its per-unit column is left out")
    return progs


UNIT_ROWS = (  # key, title, format, noise
    ("iunit", "instructions per unit of one passing check (callgrind, the run's processes)", "instr", "instr"),
    ("sysunit_menu", "system calls per unit of one passing check (strace -f -c)", "f2", "calls"),
    ("wallunit", "wall µs per unit of one passing check, output to /dev/null", "f2", "time"),
)
UNIT_COLUMNS = (("qzenTest", "qzenTest"), ("qzenTest -junit", "qzenTest -junit"), ("gtest", "GoogleTest"),
                ("doctest", "doctest"), ("catch2", "Catch2"), ("criterion", "Criterion"))


def per_unit_figures(host, hostlibs, inc, runs, pool):
    """The cost of a registered test of one passing check in each framework,
    qzenTest's through MainMenu unattended: {row key: {column: value}}."""
    progs = build_unit_programs(host, hostlibs, inc)
    work = host.path("per-unit")
    os.makedirs(work, exist_ok=True)
    res = {row[0]: {} for row in UNIT_ROWS}
    grinds = {}
    for name, (cmd, env, (grind_n, _, _)) in progs.items():
        grinds[name] = [pool.submit(grind_all, cmd(n), env(n)) for n in grind_n]
    for name, (cmd, env, (grind_n, strace_n, wall_n)) in progs.items():
        log("bench: per unit, " + name)
        calls = [strace_calls(cmd(n), env(n), work, os.path.join(work, "strace"))[0] for n in strace_n]
        res["sysunit_menu"][name] = float(calls[1] - calls[0]) / (strace_n[1] - strace_n[0])
        walls = [wall_seconds(cmd(n), env(n), work, runs) for n in wall_n]
        res["wallunit"][name] = max(walls[1] - walls[0], 0.0) * 1e6 / (wall_n[1] - wall_n[0])
    for name, futures in grinds.items():
        a, b = [f.result() for f in futures]
        n = progs[name][2][0]
        res["iunit"][name] = None if a is None or b is None else float(b - a) / (n[1] - n[0])
    return res


def ratio_cells(vals, columns, kind):
    """The table cells of one figure ({column: value}), each with its ratio
    to GoogleTest's."""
    base = vals.get(BASE)
    cells = []
    for fw, _ in columns:
        v = vals.get(fw)
        cells.append(fmt_num(v, kind) + (" (%.2f)" % (v / base) if v is not None and base else ""))
    return cells


def annotated(out_file, inclusive):
    """{(function, object file): instructions} of a callgrind output file."""
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--inclusive=" + ("yes" if inclusive else "no"),
                           out_file], capture_output=True, text=True).stdout
    costs = {}
    for line in text.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3 or not parts[0][0].isdigit() or ":" not in parts[2]:
            continue
        where = parts[2].split(":", 1)[1]
        name, found, obj = where.rpartition(" [")
        # a line of an object named on an earlier line
        key = (name.strip(), os.path.basename(obj.rstrip("]"))) if found else (where.strip(), "(inlined)")
        costs[key] = costs.get(key, 0) + int(parts[0].replace(",", ""))
    return costs


def unit_profile(host, hostlibs, top=24):
    """Where a unit of qzenTest's per-unit workload goes: instructions per
    unit by function of the library (inclusive) and by object file (self),
    and its system calls by name; the differences of two counts of units."""
    if "qzenTest" not in hostlibs or not shutil.which("callgrind_annotate"):
        return []
    menu = build_menu_units(host, hostlibs["qzenTest"])
    env = {"QZ_TELNET_PORT": "0"}
    lo, hi = UNIT_GRIND
    outs = []
    for n in (lo, hi):
        # one file per process: the supervisor's and the test process's
        stem = host.path("unit-profile-%d" % n)
        for old in glob.glob(stem + ".*.out"):
            os.remove(old)
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + stem + ".%p.out", menu, "-auto"],
            env=dict(env, BENCH_N=str(n)))
        outs.append(sorted(glob.glob(stem + ".*.out")))
    span = float(hi - lo)

    def summed(files, inclusive):
        costs = {}
        for out in files:
            for key, cost in annotated(out, inclusive).items():
                costs[key] = costs.get(key, 0) + cost
        return costs
    lines = ["| a unit of qzenTest through MainMenu, by function of the library (inclusive, both processes) "
             "| instructions |", "|---|---|"]
    a, b = summed(outs[0], True), summed(outs[1], True)
    rows = sorted(((b.get(k, 0) - a.get(k, 0)) / span, k[0]) for k in b if k[1].startswith("libqzenTest"))
    for cost, name in reversed(rows[-top:]):
        lines.append("| %s | %s |" % (name, fmt_num(cost, "instr")))
    a, b = summed(outs[0], False), summed(outs[1], False)
    by_object = {}
    for k in b:
        by_object[k[1]] = by_object.get(k[1], 0) + (b.get(k, 0) - a.get(k, 0)) / span
    lines += ["", "Self instructions per unit by object file (inlined: lines of the C library's formatting): " + ", ".join(
        "%s %s" % (obj, fmt_num(cost, "instr")) for obj, cost in sorted(by_object.items(), key=lambda i: -i[1])
        if cost >= 1) + "."]
    calls = {}
    work = host.path("per-unit")
    os.makedirs(work, exist_ok=True)
    for n, sign in ((UNIT_STRACE[0], -1), (UNIT_STRACE[1], 1)):
        path = os.path.join(work, "strace-names")
        strace_calls([menu, "-auto"], dict(env, BENCH_N=str(n)), work, path)
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and parts[-1] != "total" and parts[3].isdigit():
                    calls[parts[-1]] = calls.get(parts[-1], 0) + sign * int(parts[3])
    span = float(UNIT_STRACE[1] - UNIT_STRACE[0])
    lines.append("System calls per unit: " + ", ".join(
        "%s %.2f" % (name, count / span) for name, count in sorted(calls.items(), key=lambda i: -i[1])
        if count / span >= 0.01) + ".")
    return lines


def per_unit_lines(res, previous):
    """The per-unit table, each figure beside GoogleTest's, and the targets."""
    columns = [(key, title) for key, title in UNIT_COLUMNS if any(key in res[row[0]] for row in UNIT_ROWS)]
    lines = ["| per registered test | " + " | ".join(t for _, t in columns) + " |",
             "|---" * (len(columns) + 1) + "|"]
    table = {}
    kinds = {}
    for key, title, kind, noise in UNIT_ROWS:
        vals = res[key]
        lines.append("| %s | %s |" % (title, " | ".join(ratio_cells(vals, columns, kind))))
        table[title] = vals.get("qzenTest")
        kinds[title] = noise
        # the -junit column too, as the README's row has it
        for column, (fw, _) in enumerate(columns, 1):
            if fw == "qzenTest -junit":
                table["%s [%d]" % (title, column)] = vals.get(fw)
                kinds["%s [%d]" % (title, column)] = noise
    q, g = res["iunit"].get("qzenTest"), res["iunit"].get(BASE)
    calls, junit = res["sysunit_menu"].get("qzenTest"), res["sysunit_menu"].get("qzenTest -junit")
    lines += ["", "Targets:",
              "- a unit <= 0.7 of GoogleTest's instructions per registered test: %s" % (
                  "not measured" if q is None or not g else "%s (%.0f vs %.0f, ratio %.2f)" % (
                      "met" if q <= 0.7 * g else "MISSED", q, g, q / g)),
              "- a unit <= 2 system calls (3 with -junit): %s" % (
                  "not measured" if calls is None or junit is None else "%s (%.2f; %.2f with -junit)" % (
                      "met" if calls <= 2 and junit <= 3 else "MISSED", calls, junit))]
    return lines + regressions(table, previous, kinds)


def size_build(tc, build_type, lean, root=ROOT, name=None):
    """Builds libqzenTest of the tree at root with the build type's own flags
    (and the lean options); returns the bytes of its stripped file and of
    the code and data it loads (the file moves in page steps, see README)."""
    bdir = tc.path(name or "size-%s%s" % (build_type, "-lean" if lean else ""))
    args = ["cmake", "-S", root, "-B", bdir, "-DCMAKE_BUILD_TYPE=" + build_type, "-DBUILD_TESTING=OFF",
            "-DQZ_BUILD_EXAMPLES=OFF", "-DQZ_BUILD_BENCH=OFF"] + (LEAN_OPTIONS if lean else [])
    if tc.name == "armhf":
        args.append("-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "arm-linux-gnueabihf.cmake"))
    must(args)
    must(["cmake", "--build", bdir, "--target", "qzenTest", "-j", str(JOBS[0])])
    lib = os.path.realpath(os.path.join(bdir, "libqzenTest.so"))
    return stripped_size(tc, lib), section_sizes(tc, lib)[1]


# The lean configuration (README, Lean configuration).
LEAN_OPTIONS = ["-C", os.path.join(ROOT, "cmake", "qzLean.cmake")]
SIZE_ROWS = (("MinSizeRel", False), ("Release", False), ("MinSizeRel", True))


def size_lines(chains, previous, baseline=None):
    """The stripped library's bytes at MinSizeRel and Release and in the lean
    configuration, for each machine; with baseline (a tree) also before."""
    lines = ["| stripped libqzenTest.so (bytes) | " + " | ".join(tc.name for tc in chains) + " |",
             "|---" * (len(chains) + 1) + "|"]
    table = {}
    for build_type, lean in SIZE_ROWS:
        title = build_type + (", lean (cmake/qzLean.cmake)" if lean else "")
        cells = []
        for tc in chains:
            size, loaded = size_build(tc, build_type, lean)
            cell = "{:,} (code and data {:,})".format(size, loaded)
            if baseline and not lean:
                before = size_build(tc, build_type, False, baseline, "size-before-" + build_type)[0]
                cell += ", before {:,} ({:+,})".format(before, size - before)
            cells.append(cell)
            table["%s, %s" % (title, tc.name)] = size
        lines.append("| %s | %s |" % (title, " | ".join(cells)))
    for key, size in table.items():
        lines.append("<!-- size %s: %d -->" % (key, size))
    return lines + regressions(table, previous, {k: "bytes" for k in table})


GROWTH_MERGES = 8  # merges of the size growth rows


def growth_lines(tc, build, merges=GROWTH_MERGES):
    """The stripped library at MinSizeRel for tc after each of the last merges
    of this branch (first parents), and what each merge added."""
    log_text = subprocess.run(["git", "-C", ROOT, "log", "--first-parent", "--merges", "-%d" % (merges + 1),
                               "--format=%h %s"], capture_output=True, text=True, check=True).stdout
    revs = [line.split(" ", 1) for line in log_text.splitlines() if line]
    sizes = []
    for rev, subject in revs:
        tree = baseline_tree(rev, build, "growth-src")
        try:
            sizes.append((rev, subject, size_build(tc, "MinSizeRel", False, tree, "growth-build")))
        except SystemExit:
            sizes.append((rev, subject, None))
        shutil.rmtree(tc.path("growth-build"), ignore_errors=True)
    lines = ["| merge (%s, MinSizeRel, stripped) | file bytes | code and data | the merge added (file; code and "
             "data) |" % tc.name, "|---|---|---|---|"]
    for i, (rev, subject, size) in enumerate(sizes[:merges]):
        before = sizes[i + 1][2] if i + 1 < len(sizes) else None
        if size is None:
            lines.append("| %s %s | n/a | n/a | n/a |" % (rev, subject[:60]))
            continue
        added = "n/a" if before is None else "{:+,}; {:+,}".format(size[0] - before[0], size[1] - before[1])
        lines.append("| %s %s | %s | %s | %s |" % (rev, subject[:60], "{:,}".format(size[0]), "{:,}".format(size[1]),
                                                 added))
    return lines


def previous_figures(path=os.path.join(ROOT, "README.md")):
    """qzenTest's figures in the Benchmarks section of the README at path:
    {row title: value}. Table rows give their first column after the title;
    size rows are kept in comments of their own."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return {}
    start = text.find("## Benchmarks\n")
    if start < 0:
        return {}
    end = text.find("\n## ", start + 1)
    figures = {}
    for line in text[start:end if end > 0 else len(text)].splitlines():
        if line.startswith("<!-- size ") and line.endswith(" -->"):
            key, _, value = line[len("<!-- size "):-len(" -->")].rpartition(": ")
            figures[key] = float(value)
        elif line.startswith("| ") and not line.startswith("|---"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            # the first figure under the row's title; a later column's as "title [column]"
            for column in range(1, len(cells)):
                number = cells[column].split(" ")[0].replace(",", "")
                try:
                    value = float(number)
                except ValueError:
                    continue
                if column == 1:
                    figures[cells[0]] = value
                figures["%s [%d]" % (cells[0], column)] = value
    return figures


def regressions(table, previous, kinds):
    """Lines naming each figure of table ({title: value}) that is above the
    README's by more than the noise of its kind (kinds: {title: NOISE key})."""
    lines = []
    for title, value in table.items():
        was = previous.get(title)
        kind = kinds.get(title, "time")
        if value is None or was is None or was <= 0:
            continue
        if value > was * (1 + NOISE[kind]):
            lines.append("- REGRESSED: %s: %s, the README says %s (+%.0f %%, noise %.0f %%)" % (
                title, "{:,.2f}".format(value), "{:,.2f}".format(was), 100.0 * (value - was) / was,
                100.0 * NOISE[kind]))
    return lines


def main():
    ap = argparse.ArgumentParser(description="qzenTest against its peers")
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--runs", type=int, default=5, help="timed runs per figure (median)")
    ap.add_argument("--compile-runs", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2,
                    help="programs built or counted at once (default: the cores)")
    ap.add_argument("--markdown", help="also write the table to this file")
    ap.add_argument("--readme", action="store_true", help="put the table into README.md")
    ap.add_argument("--no-armhf", action="store_true", help="leave out the armhf sizes")
    ap.add_argument("--frameworks", help="comma-separated subset, e.g. qzenTest,gtest")
    ap.add_argument("--baseline", help="git revision whose library also runs the qzenTest workloads "
                    "(default: $BENCH_BASELINE)")
    ap.add_argument("--checks-only", action="store_true",
                    help="only the passing checks' instructions and armhf bytes per check, qzenTest beside "
                    "GoogleTest (and --baseline)")
    ap.add_argument("--units-only", action="store_true", help="only the per-unit figures of -junit")
    ap.add_argument("--supervised-only", action="store_true", help="only the figures of the supervised run")
    ap.add_argument("--only", help="only these rows, comma-separated: per-unit (a registered test "
                    "of one check in each framework, qzenTest's through MainMenu), sizes (the library "
                    "at MinSizeRel, Release and lean, host and armhf), growth (the armhf library after "
                    "each of the last merges)")
    ap.add_argument("--leaks-only", action="store_true",
                    help="only the leak checks' cost per allocation beside CppUTest's and valgrind's")
    ap.add_argument("--report-only", action="store_true",
                    help="only the JUnit report's peak memory beside the peers' and the cost of its rewrites")
    opts = ap.parse_args()
    if opts.baseline is None:
        opts.baseline = os.environ.get("BENCH_BASELINE") or None
    if opts.report_only:
        opts.no_armhf = True
        opts.frameworks = opts.frameworks or "qzenTest,gtest,doctest"
    if opts.frameworks:
        wanted = opts.frameworks.split(",")
        FRAMEWORKS[:] = [f for f in FRAMEWORKS if f[0] in wanted or f[0] == BASE]
    build = os.path.abspath(opts.build)
    os.makedirs(build, exist_ok=True)
    inc = include_dir(build)
    launcher = os.path.join(build, "runStats")
    must(["g++", "-O2", "-static", os.path.join(HERE, "runStats.cpp"), "-o", launcher])
    LAUNCHER.append(launcher)
    JOBS[0] = max(1, opts.jobs)
    pool = ThreadPoolExecutor(max_workers=JOBS[0])
    if opts.checks_only:
        print("\n".join(check_figures(build, inc, opts.baseline, pool)))
        return 0
    if opts.supervised_only:
        host = Toolchain("host", "", build)
        lib = build_qzentest(host)
        print("\n".join(supervised_figures(host, build_menu_units(host, lib), build_channel(host, lib))))
        return 0
    if opts.leaks_only:
        host = Toolchain("host", "", build)
        print("\n".join(leak_figures(*build_leak_programs(host, build_qzentest(host)), runs=opts.runs)))
        return 0
    if opts.units_only:
        host = Toolchain("host", "", build)
        print("\n".join(junit_units_figures(host, build_menu_units(host, build_qzentest(host)), opts.runs)))
        return 0

    chains = [Toolchain("host", "", build)]
    if opts.no_armhf:
        pass
    elif shutil.which("arm-linux-gnueabihf-g++") and shutil.which("arm-linux-gnueabihf-strip"):
        chains.append(Toolchain("armhf", "arm-linux-gnueabihf-", build))
    else:
        log("bench: no arm-linux-gnueabihf-g++, the armhf sizes are left out")
    previous = previous_figures()
    baseline = baseline_tree(opts.baseline, build) if opts.baseline else None
    if opts.only:
        wanted = opts.only.split(",")
        unknown = [w for w in wanted if w not in ("per-unit", "sizes", "growth")]
        if unknown:
            ap.error("--only: no rows named " + ", ".join(unknown))
        out = []
        if "sizes" in wanted:
            out += size_lines(chains, previous, baseline) + [""]
        if "growth" in wanted:
            out += growth_lines(chains[-1], build) + [""]
        if "per-unit" in wanted:
            host = chains[0]
            hostlibs = build_peer_libs(host, inc, pool)
            if "qzenTest" in dict(FRAMEWORKS):
                hostlibs["qzenTest"] = build_qzentest(host)
            hostlibs = {fw: lib for fw, lib in hostlibs.items() if fw in dict(FRAMEWORKS)}
            out += per_unit_lines(per_unit_figures(host, hostlibs, inc, opts.runs, pool), previous)
            out += [""] + unit_profile(host, hostlibs)
        print("\n".join(out))
        if opts.markdown:
            with open(opts.markdown, "w") as f:
                f.write("\n".join(out) + "\n")
        return 0

    # Libraries, untimed.
    log("bench: building the libraries")
    libs = {}
    for tc in chains:
        qz = pool.submit(build_qzentest, tc) if "qzenTest" in dict(FRAMEWORKS) else None
        libs[tc.name] = build_peer_libs(tc, inc, pool)
        if qz is not None:
            libs[tc.name]["qzenTest"] = qz.result()
    host = chains[0]
    hostlibs = libs["host"]

    # Check workloads, host only.
    log("bench: building the check workloads")
    progs = {}
    sources = {"qzenTest": os.path.join(HERE, "qzBenchChecks.cpp")}
    for fw, _ in FRAMEWORKS:
        if fw != "qzenTest":
            sources[fw] = os.path.join(PEERS, fw + "Checks.cpp")
    futures = []
    for fw, _ in FRAMEWORKS:
        out = host.path(fw + "Checks")
        progs[fw] = out
        cmd = [host.cxx] + CXXFLAGS + ["-O2"] + compile_flags(fw, inc) + [sources[fw], "-o", out] + \
            link_flags(fw, host, hostlibs)
        futures.append(pool.submit(must, cmd))
    # qzenTest's checks that show their values have a program of their own;
    # the peers' are tests of their check programs.
    kind_progs = {fw: progs[fw] for fw in KIND_FWS if fw in progs}
    if "qzenTest" in kind_progs:
        kind_progs["qzenTest"] = host.path("qzenTestValueChecks")
        futures.append(pool.submit(must, [host.cxx] + CXXFLAGS + ["-O2"] + compile_flags("qzenTest", inc) +
                                   [os.path.join(HERE, "qzBenchValueChecks.cpp"), "-o", kind_progs["qzenTest"]] +
                                   link_flags("qzenTest", host, hostlibs)))
    for f in futures:
        f.result()

    # The growth workloads: distinct failing lines (the check programs'
    # BENCH_LINES mode), a million units with the report; and the library of
    # the baseline revision running qzenTest's workloads.
    columns = list(FRAMEWORKS)
    roots = {"qzenTest": ROOT}
    if opts.baseline and "qzenTest" in dict(FRAMEWORKS):
        log("bench: building the library of " + opts.baseline)
        roots[BEFORE] = baseline
        hostlibs[BEFORE] = build_qzentest(host, roots[BEFORE], "qzbefore-build")
        columns.append((BEFORE, "qzenTest before (%s)" % opts.baseline))
        cmd = [host.cxx] + CXXFLAGS + ["-O2"] + compile_flags(BEFORE, inc, roots[BEFORE]) + \
            [sources["qzenTest"], "-o", host.path("qzbeforeChecks")] + link_flags(BEFORE, host, hostlibs)
        must(cmd)
        progs[BEFORE] = host.path("qzbeforeChecks")
    units = {}
    for fw, src in (("qzenTest", os.path.join(HERE, "qzBenchUnits.cpp")),
                    (BEFORE, os.path.join(HERE, "qzBenchUnits.cpp")),
                    ("gtest", os.path.join(PEERS, "gtestUnits.cpp"))):
        if fw in hostlibs:
            units[fw] = host.path(fw + "Units")
            must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags(fw, inc, roots.get(fw, ROOT)) +
                 [src, "-o", units[fw]] + link_flags(fw, host, hostlibs))
    lines_fws = [fw for fw in ("qzenTest", BEFORE, "gtest", "doctest") if fw in progs]
    if opts.report_only:
        menu_units = build_menu_units(host, hostlibs["qzenTest"])
        print("\n".join(junit_report_figures(host, hostlibs, inc, progs, units, menu_units, opts.runs)))
        return 0

    # Generated 500-check sources.
    gen = {}
    for fw, _ in FRAMEWORKS:
        gen[fw] = os.path.join(build, "gen_%s.cpp" % fw)
        must([sys.executable, os.path.join(HERE, "genChecks.py"), fw, gen[fw]])

    res = {}

    def put(key, fw, value):
        res.setdefault(key, {})[fw] = value

    # Instruction counts, all at once: callgrind counts do not suffer from load.
    log("bench: counting instructions (callgrind)")
    env = {"QZ_TELNET_PORT": "0"}
    grinds = {}
    for fw, _ in FRAMEWORKS:
        grinds[("ipass", fw)] = pool.submit(per_check_instructions, progs[fw], False, PASS_GRIND, env)
        grinds[("ifail", fw)] = pool.submit(per_check_instructions, progs[fw], True, FAIL_GRIND, env)
    # The checks that show their values, where a peer has them.
    for fw, prog in kind_progs.items():
        for kind in ("near", "mem") + (("bare", "lt") if fw in BARE_FWS else ()):
            grinds[("ipass_" + kind, fw)] = pool.submit(
                per_check_instructions, prog, False, PASS_GRIND, dict(env, BENCH_KIND=kind))
    for fw in ("qzenTest", BEFORE):
        if fw not in progs:
            continue
        # the list walk before made 100,000 lines a matter of hours under callgrind
        for n in LINES_N if fw == "qzenTest" else LINES_N[:1]:
            grinds[("ilines%dk" % (n // 1000), fw)] = pool.submit(
                grind, [progs[fw]], dict(env, BENCH_FAIL="1", BENCH_LINES="1", BENCH_N=str(n)))
    flashes = {}
    for tc in chains[1:]:
        for fw in [f for f, _ in FRAMEWORKS] + ([BEFORE] if BEFORE in roots else []):
            for variant in ("c", "d") + (("near", "mem") if fw in KIND_FWS else ()) + \
                    (("bare", "lt") if fw in BARE_FWS else ()):
                flashes[(variant, fw)] = pool.submit(flash_per_check, tc, fw, variant, inc, roots.get(fw, ROOT))

    # Sizes on the other machines, built while callgrind counts.
    def build_other(tc, fw):
        tlibs = libs[tc.name]
        obj = tc.path("gen_%s.o" % fw)
        prog = tc.path("gen_%s" % fw)
        must([tc.cxx] + CXXFLAGS + compile_flags(fw, inc) + ["-O2", "-c", gen[fw], "-o", obj])
        must([tc.cxx, "-pthread", obj] + main_objects(fw, tc, inc) + ["-o", prog] +
             link_flags(fw, tc, tlibs))
        put("prog_" + tc.name, fw, stripped_size(tc, prog))
        put("lib_" + tc.name, fw, stripped_size(tc, tlibs[fw]))

    others = []
    for tc in chains[1:]:
        log("bench: building for " + tc.name)
        others += [pool.submit(build_other, tc, fw) for fw, _ in FRAMEWORKS if fw in libs[tc.name]]
    for f in others:
        f.result()

    for key, f in grinds.items():
        put(key[0], key[1], f.result())
    for fw in ("qzenTest", BEFORE):
        a, b = res.get("ilines10k", {}).get(fw), res.get("ilines100k", {}).get(fw)
        if a is not None and b is not None:
            put("ilineper", fw, float(b - a) / (LINES_N[1] - LINES_N[0]))
    for (variant, fw), f in flashes.items():
        text, loaded = f.result()
        put("flash_text_" + variant, fw, text)
        put("flash_load_" + variant, fw, loaded)

    # Compile and link times, one at a time.
    log("bench: timing the compiles")
    objs = {}
    for fw, _ in FRAMEWORKS:
        base = [host.cxx] + CXXFLAGS + compile_flags(fw, inc) + ["-c", gen[fw]]
        for opt in ("-O0", "-O2"):
            obj = host.path("gen_%s%s.o" % (fw, opt))
            times = [must(base + [opt, "-o", obj]).cpu for _ in range(opts.compile_runs)]
            put("compile" + opt, fw, statistics.median(times))
            objs[(fw, opt)] = obj
        prog = host.path("gen_%s" % fw)
        link = [host.cxx, "-pthread", objs[(fw, "-O2")]] + main_objects(fw, host, inc) + \
            ["-o", prog] + link_flags(fw, host, hostlibs)
        put("link", fw, statistics.median(must(link).cpu for _ in range(opts.compile_runs)))
        first = measure([prog], env=env)
        if first.rc != 0:
            log("bench: the generated %s program failed (exit %d)" % (fw, first.rc))
        put("rss500", fw, first.rss)
        put("prog_host", fw, stripped_size(host, prog))
        put("lib_host", fw, stripped_size(host, hostlibs[fw]))

    # Run times, one at a time, frameworks taking turns.
    log("bench: timing the checks")
    samples = {}
    for _ in range(opts.runs):
        for fw, _ in FRAMEWORKS:
            for key, fail, n in (("tpass", "0", PASS_N), ("tfail", "1", FAIL_N)):
                for count in (0, n):
                    r = measure([progs[fw]], env=dict(env, BENCH_FAIL=fail, BENCH_N=str(count)))
                    samples.setdefault((key, fw, count), []).append(r.cpu)
                    # qzenTest's workload checks its own counts and exits 0
                    if count == n and (r.rc != 0) != (fail == "1" and fw != "qzenTest"):
                        log("bench: %s %s run of %d checks exited %d" % (fw, key, n, r.rc))
                    if key == "tfail" and count == n and len(samples[(key, fw, count)]) == 1:
                        put("rssfail", fw, r.rss)
    for fw, _ in FRAMEWORKS:
        for key, n in (("tpass", PASS_N), ("tfail", FAIL_N)):
            t = statistics.median(samples[(key, fw, n)]) - statistics.median(samples[(key, fw, 0)])
            put(key, fw, max(t, 0.0) * 1e9 / n)
    junit_units = []
    if "qzenTest" in hostlibs:
        menu_units = build_menu_units(host, hostlibs["qzenTest"])
        junit_units = junit_units_figures(host, menu_units, opts.runs) + [""] + \
            junit_report_figures(host, hostlibs, inc, progs, units, menu_units, opts.runs) + [""] + \
            supervised_figures(host, menu_units, build_channel(host, hostlibs["qzenTest"])) + [""] + \
            leak_figures(*build_leak_programs(host, hostlibs["qzenTest"]), runs=opts.runs)

    log("bench: timing the distinct failing lines and the million units")
    growth_runs = min(opts.runs, 3)
    for n in LINES_N:
        for fw in lines_fws:
            if fw == BEFORE and n > LINES_N[0]:
                continue
            times = []
            for _ in range(growth_runs):
                r = measure([progs[fw]], env=dict(env, BENCH_FAIL="1", BENCH_LINES="1", BENCH_N=str(n)))
                times.append(r.cpu)
                if (r.rc != 0) != (fw not in ("qzenTest", BEFORE)):
                    log("bench: %s run of %d distinct failing lines exited %d" % (fw, n, r.rc))
            put("tlines%dk" % (n // 1000), fw, statistics.median(times))
    reports = {}
    for fw, prog in units.items():
        wd = host.path("units-" + fw)
        shutil.rmtree(wd, ignore_errors=True)
        os.makedirs(wd)
        uenv = dict(env, BENCH_HTML="1", GTEST_OUTPUT="xml:" + os.path.join(wd, "report.xml"))
        times = []
        for _ in range(growth_runs):
            r = measure([prog], env=dict(uenv, BENCH_N=str(UNITS_N)), cwd=wd)
            if r.rc != 0:
                log("bench: %s run of %d units exited %d" % (fw, UNITS_N, r.rc))
            times.append(r.cpu)
            put("rssunits", fw, r.rss)
        put("tunits", fw, statistics.median(times))
        counts = [strace_calls([prog], dict(uenv, BENCH_N=str(n)), wd, os.path.join(wd, "strace-%d" % n))
                  for n in (0, UNITS_STRACE_N)]
        put("sysunit", fw, float(counts[1][0] - counts[0][0]) / UNITS_STRACE_N)
        put("writeunit", fw, float(counts[1][1] - counts[0][1]) / UNITS_STRACE_N)
        if fw != "gtest":
            with open(os.path.join(wd, "UnitTestResults.html"), "rb") as f:
                reports[fw] = f.read()

    rows = [
        ("ipass", "instructions per passing check", "instr"),
        ("tpass", "ns per passing check (N=10M)", "ns"),
        ("ifail", "instructions per failing check with message", "instr"),
        ("ipass_near", "instructions per passing check within a tolerance (GoogleTest EXPECT_NEAR, CppUTest "
         "DOUBLES_EQUAL)", "instr"),
        ("ipass_mem", "instructions per passing check of 16 bytes (GoogleTest EXPECT_TRUE(memcmp == 0), CppUTest "
         "MEMCMP_EQUAL)", "instr"),
        ("ipass_bare", "instructions per passing equality check without a message (EXPECT_EQ)", "instr"),
        ("ipass_lt", "instructions per passing ordering check (EXPECT_LT)", "instr"),
        ("tfail", "ns per failing check (N=100,000, to /dev/null)", "ns"),
        ("compile-O0", "CPU s to compile 500 checks at -O0", "s"),
        ("compile-O2", "CPU s to compile 500 checks at -O2", "s"),
        ("link", "CPU s to link the 500-check program", "s"),
        ("lib_host", "stripped library, host (KiB)", "kib"),
        ("prog_host", "stripped 500-check program, host (KiB)", "kib"),
        ("lib_armhf", "stripped library, armhf (KiB)", "kib"),
        ("prog_armhf", "stripped 500-check program, armhf (KiB)", "kib"),
        ("rss500", "peak memory, first run of the 500-check program (KiB)", "rss"),
        ("rssfail", "peak memory, first run of 100,000 failing checks (KiB)", "rss"),
        ("ilines10k", "M instructions, one unit, 10,000 failures at distinct lines", "minstr"),
        ("ilines100k", "M instructions, one unit, 100,000 failures at distinct lines", "minstr"),
        ("ilineper", "instructions per failure at a new line (10,000 to 100,000 lines)", "instr"),
        ("tlines10k", "CPU s, one unit, 10,000 failures at distinct lines", "s"),
        ("tlines100k", "CPU s, one unit, 100,000 failures at distinct lines", "s"),
        ("tunits", "CPU s, 1,000,000 units of one check with the report (-html; XML)", "s"),
        ("rssunits", "peak memory, 1,000,000 units with the report (KiB)", "rss"),
        ("sysunit", "system calls per unit with the report (strace -c, 10,000 units)", "f2"),
        ("writeunit", "write calls per unit with the report", "f2"),
        ("flash_text_c", "armhf -Os .text bytes per equality check, constant message (CppUTest LONGS_EQUAL)",
         "f1"),
        ("flash_text_d", "armhf -Os .text bytes per equality check, %d in the message (CppUTest CHECK_EQUAL)",
         "f1"),
        ("flash_load_c", "armhf -Os bytes loaded per check, linked PIE program (code, constants, relocations)",
         "f1"),
        ("flash_text_near", "armhf -Os .text bytes per check within a tolerance (EXPECT_NEAR, DOUBLES_EQUAL)", "f1"),
        ("flash_load_near", "armhf -Os bytes loaded per check within a tolerance, linked PIE program", "f1"),
        ("flash_text_mem", "armhf -Os .text bytes per check of 8 bytes (EXPECT_TRUE(memcmp == 0), MEMCMP_EQUAL)",
         "f1"),
        ("flash_load_mem", "armhf -Os bytes loaded per check of 8 bytes, linked PIE program", "f1"),
        ("flash_text_bare", "armhf -Os .text bytes per equality check without a message (EXPECT_EQ)", "f1"),
        ("flash_load_bare", "armhf -Os bytes loaded per equality check without a message, linked PIE program", "f1"),
        ("flash_text_lt", "armhf -Os .text bytes per ordering check without a message (EXPECT_LT)", "f1"),
        ("flash_load_lt", "armhf -Os bytes loaded per ordering check without a message, linked PIE program", "f1"),
    ]
    names = [n for _, n in columns]
    lines = ["| figure | " + " | ".join(names) + " |", "|---" * (len(names) + 1) + "|"]
    for key, title, kind in rows:
        vals = res.get(key, {})
        if not vals:
            continue
        cells = ratio_cells(vals, columns, kind)
        for i, (fw, _) in enumerate(columns):
            if fw == "cpputest" and key.startswith("prog_") and vals.get(fw) is not None:
                cells[i] += " static"
        lines.append("| %s | %s |" % (title, " | ".join(cells)))
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    table = "\n".join(lines)
    notes = [
        "Run of %s of %s on %s." % (when, measured_tree(), machine()),
        "Ratios in brackets are to GoogleTest. Instructions: callgrind, the difference of two counts "
        "divided by the difference of checks. Times: CPU time, median of %d runs less the median of "
        "an empty run. Compiles: median of %d, -std=c++11. Libraries: shared objects at -O2 from the "
        "sources Debian ships, CppUTest's static archive as Debian ships it (so its program includes "
        "it); programs linked against them, stripped." % (opts.runs, opts.compile_runs),
        "Growth: one unit with N failures each at a line of its own (BENCH_LINES=1), to /dev/null; "
        "1,000,000 units of one passing check each, qzenTest unattended with -html, GoogleTest's tests "
        "registered at run time with GTEST_OUTPUT=xml (its console to /dev/null); CPU time of the whole "
        "run, median of %d; system calls: strace -c, 10,000 units less none. armhf bytes per check: "
        "arm-linux-gnueabihf-g++ -Os (Debian's defaults: Thumb-2, PIE), %d tests of %d and of %d "
        "EXPECT_EQ-style checks, the difference divided by the checks; each check compares a value of an "
        "array with a small constant and has a text of its own." % (
            growth_runs, FLASH_TESTS, FLASH_PER_TEST[0], FLASH_PER_TEST[1]),
        "Checks that show their values: passing QZTEST_EXPECT_NEAR and QZTEST_EXPECT_MEM_EQ of 16 bytes, in a "
        "program of their own (bench/qzBenchValueChecks.cpp), beside GoogleTest's EXPECT_NEAR and "
        "EXPECT_TRUE(memcmp(...) == 0) and CppUTest's DOUBLES_EQUAL and MEMCMP_EQUAL; their armhf bytes as "
        "the equality checks', each check comparing 8 bytes.",
    ]
    if BEFORE in reports and "qzenTest" in reports:
        notes.append("The report of {:,} units is {} before and after.".format(
            UNITS_STRACE_N, "byte for byte the same" if reports[BEFORE] == reports["qzenTest"] else "DIFFERENT"))

    def target(title, key, fw_value_ok):
        vals = res.get(key, {})
        if not vals:
            return "- %s: not measured" % title
        ok, text = fw_value_ok(vals)
        return "- %s: %s (%s)" % (title, "met" if ok else "MISSED", text)

    def ratio_le(key, limit):
        def check(vals):
            q, g = vals.get("qzenTest"), vals.get(BASE)
            if q is None or not g:
                return False, "no figure"
            return q <= limit * g, "{:,.2f} vs {:,.2f}, ratio {:.3f}".format(q, g, q / g)
        return check

    def armhf_prog(vals):
        q = vals.get("qzenTest")
        if q is None:
            return False, "not measured"
        return q <= 100 * 1024, "%.1f KiB" % (q / 1024.0)

    def new_line_vs_recorded(vals):
        q, r = vals.get("qzenTest"), res.get("ifail", {}).get("qzenTest")
        if q is None or not r:
            return False, "no figure"
        return q <= 2 * r, "{:,.0f} vs {:,.0f} instructions, ratio {:.2f}, limit 2".format(q, r, q / r)

    def at_most(limit, unit):
        def check(vals):
            q = vals.get("qzenTest")
            if q is None:
                return False, "not measured"
            q = round(q, 1)
            over = "" if q <= limit else ", %.1f %s over" % (q - limit, unit)
            return q <= limit, "%.1f %s%s" % (q, unit, over)
        return check

    def faster_than_base(vals):
        q, g = vals.get("qzenTest"), vals.get(BASE)
        if q is None or not g:
            return False, "no figure"
        return q < g, "%.2f s vs %.2f s, ratio %.2f" % (q, g, q / g)

    targets = [
        target("passing check <= 16 instructions", "ipass", at_most(16.0, "instructions")),
        target("a failure at a new line <= 2x one at a recorded line", "ilineper", new_line_vs_recorded),
        target("1,000,000 units with the report in less CPU time than GoogleTest's XML", "tunits",
               faster_than_base),
        target("armhf -Os .text <= 40 bytes per check (constant message)", "flash_text_c", at_most(40.0, "bytes")),
        target("passing check <= GoogleTest's instructions", "ipass", ratio_le("ipass", 1.0)),
        target("failing check <= 1/10 of GoogleTest's instructions", "ifail", ratio_le("ifail", 0.1)),
        target("-O0 compile <= 0.3 of GoogleTest's", "compile-O0", ratio_le("compile-O0", 0.3)),
        target("armhf library <= 1/10 of GoogleTest's", "lib_armhf", ratio_le("lib_armhf", 0.1)),
        target("armhf 500-check program <= 100 KiB", "prog_armhf", armhf_prog),
    ]
    log("bench: the per-unit rows and the library sizes")
    extra = per_unit_lines(per_unit_figures(host, hostlibs, inc, opts.runs, pool), previous) + [""] + \
        unit_profile(host, hostlibs) + [""] + \
        size_lines(chains, previous, baseline) + [""] + growth_lines(chains[-1], build)
    kinds = {"instr": "instr", "f2": "calls", "f1": "bytes", "kib": "bytes", "rss": "calls"}
    # As the table shows them, so that each compares with the README's number.
    shown = {"kib": 1.0 / 1024, "minstr": 1e-6}
    table_figures = {title: (None if res.get(key, {}).get("qzenTest") is None
                             else res[key]["qzenTest"] * shown.get(kind, 1.0)) for key, title, kind in rows}
    targets += regressions(table_figures, previous, {title: kinds.get(kind, "time") for _, title, kind in rows})
    junit_units = junit_units + [""] + extra
    text = table + "\n\n" + "\n".join(notes) + "\n\n" + "\n".join(junit_units) + "\n\nTargets:\n" + "\n".join(targets) + "\n"
    print(text)
    if opts.markdown:
        with open(opts.markdown, "w") as f:
            f.write(text)
    with open(os.path.join(build, "bench-table.md"), "w") as f:
        f.write(text)
    if opts.readme:
        update_readme(table + "\n\n" + "\n".join(notes) + "\n\n" + "\n".join(junit_units) + "\n")
    return 0


def measured_tree():
    """The commit measured, with a word when tracked sources differ from it."""
    def git(*args):
        done = subprocess.run(["git", "-C", ROOT] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, universal_newlines=True)
        return done.stdout.strip() if done.returncode == 0 else None
    commit = git("rev-parse", "--short", "HEAD")
    if commit is None:
        return "a tree outside git"
    changed = git("status", "--porcelain", "--untracked-files=no", "--", ".", ":!README.md")
    return commit + (" with changes" if changed else "")


def update_readme(section):
    """Replaces the body of README.md's Benchmarks section."""
    path = os.path.join(ROOT, "README.md")
    with open(path) as f:
        text = f.read()
    head = "## Benchmarks\n"
    start = text.find(head)
    if start < 0:
        log("bench: README.md has no '## Benchmarks' section")
        return
    body = start + len(head)
    end = text.find("\n## ", body)
    end = len(text) if end < 0 else end + 1
    intro_end = text.find("\n| figure |", body)
    keep = text[body:intro_end + 1] if 0 <= intro_end < end else "\n"
    with open(path, "w") as f:
        f.write(text[:body] + keep + section + ("\n" if end < len(text) else "") + text[end:])


if __name__ == "__main__":
    sys.exit(main())
