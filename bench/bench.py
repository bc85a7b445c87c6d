#!/usr/bin/env python3
# bench.py - builds the same workloads for qzenTest, GoogleTest, doctest,
# Catch2 and CppUTest and prints one table, each figure beside GoogleTest's.
# Instruction counts come from callgrind (repeatable on a busy machine);
# times are CPU time, median of several runs, less an empty run.
# Usage: bench.py [--build DIR] [--runs N] [--markdown FILE] [--readme]
import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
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


def measure(cmd, env=None):
    """Runs a workload program through the small launcher, output discarded."""
    if not LAUNCHER:
        return run(cmd, env=env)
    theEnv = dict(os.environ)
    theEnv.update(env or {})
    out = subprocess.run(LAUNCHER + cmd, env=theEnv, stdout=subprocess.PIPE, check=True).stdout.split()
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
                      ("doctest", "/usr/include/doctest"), ("catch2", "/usr/include/catch2")):
        link = os.path.join(inc, name)
        if not os.path.lexists(link):
            os.symlink(src, link)
    return inc


def build_qzentest(tc):
    """Builds libqzenTest with CMake at -O2; returns the real library file."""
    bdir = tc.path("qzenTest-build")
    args = ["cmake", "-S", ROOT, "-B", bdir, "-DCMAKE_BUILD_TYPE=Release",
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
    must(["cmake", "--build", bdir, "--target", "qzenTest", "-j", str(os.cpu_count() or 2)])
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
    name = "qzenTest" if fw == "qzenTest" else fw
    return ["-L" + d, "-Wl,-rpath," + d, "-l" + name]


def compile_flags(fw, inc):
    if fw == "qzenTest":
        return ["-I" + os.path.join(ROOT, "qzenTest"), "-I" + os.path.join(ROOT, "platform")]
    return ["-I" + inc]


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


UNITS_N = 100000            # timed units
UNITS_GRIND = (1000, 11000)


def units_figures(host, lib, runs):
    """The cost of a unit, unattended, with and without -junit: qzenTest alone.
    Returns the lines of a small table."""
    prog = host.path("qzBenchUnits")
    must([host.cxx] + CXXFLAGS + ["-O2"] + compile_flags("qzenTest", None) +
         [os.path.join(HERE, "qzBenchUnits.cpp"), "-o", prog] + link_flags("qzenTest", host, {"qzenTest": lib}))
    report = host.path("units.xml")
    env = {"QZ_TELNET_PORT": "0"}
    ways = (("without -junit", ["-auto"]), ("with -junit", ["-auto", "-junit", report]))
    instr, times, rss = {}, {}, {}
    for name, args in ways:
        lo, hi = UNITS_GRIND
        a = grind([prog] + args, dict(env, BENCH_N=str(lo)))
        b = grind([prog] + args, dict(env, BENCH_N=str(hi)))
        instr[name] = None if a is None or b is None else float(b - a) / (hi - lo)
    for _ in range(runs):
        for name, args in ways:
            for count in (0, UNITS_N):
                r = measure([prog] + args, env=dict(env, BENCH_N=str(count)))
                times.setdefault((name, count), []).append(r.cpu)
                if count == UNITS_N:
                    rss.setdefault(name, []).append(r.rss)
    for name, _ in ways:
        t = statistics.median(times[(name, UNITS_N)]) - statistics.median(times[(name, 0)])
        times[name] = max(t, 0.0) * 1e9 / UNITS_N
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


def main():
    ap = argparse.ArgumentParser(description="qzenTest against its peers")
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--runs", type=int, default=5, help="timed runs per figure (median)")
    ap.add_argument("--compile-runs", type=int, default=3)
    ap.add_argument("--markdown", help="also write the table to this file")
    ap.add_argument("--readme", action="store_true", help="put the table into README.md")
    ap.add_argument("--no-armhf", action="store_true", help="leave out the armhf sizes")
    ap.add_argument("--frameworks", help="comma-separated subset, e.g. qzenTest,gtest")
    ap.add_argument("--units-only", action="store_true", help="only the per-unit figures of -junit")
    opts = ap.parse_args()
    if opts.frameworks:
        wanted = opts.frameworks.split(",")
        FRAMEWORKS[:] = [f for f in FRAMEWORKS if f[0] in wanted or f[0] == BASE]
    build = os.path.abspath(opts.build)
    os.makedirs(build, exist_ok=True)
    inc = include_dir(build)
    launcher = os.path.join(build, "runStats")
    must(["g++", "-O2", "-static", os.path.join(HERE, "runStats.cpp"), "-o", launcher])
    LAUNCHER.append(launcher)
    pool = ThreadPoolExecutor(max_workers=os.cpu_count() or 2)
    if opts.units_only:
        host = Toolchain("host", "", build)
        print("\n".join(units_figures(host, build_qzentest(host), opts.runs)))
        return 0

    chains = [Toolchain("host", "", build)]
    if opts.no_armhf:
        pass
    elif shutil.which("arm-linux-gnueabihf-g++") and shutil.which("arm-linux-gnueabihf-strip"):
        chains.append(Toolchain("armhf", "arm-linux-gnueabihf-", build))
    else:
        log("bench: no arm-linux-gnueabihf-g++, the armhf sizes are left out")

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
    for f in futures:
        f.result()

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
    units = units_figures(host, hostlibs["qzenTest"], opts.runs) if "qzenTest" in hostlibs else []

    rows = [
        ("ipass", "instructions per passing check", "instr"),
        ("tpass", "ns per passing check (N=10M)", "ns"),
        ("ifail", "instructions per failing check with message", "instr"),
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
    ]
    names = [n for _, n in FRAMEWORKS]
    lines = ["| figure | " + " | ".join(names) + " |", "|---" * (len(names) + 1) + "|"]
    for key, title, kind in rows:
        vals = res.get(key, {})
        if not vals:
            continue
        base = vals.get(BASE)
        cells = []
        for fw, _ in FRAMEWORKS:
            v = vals.get(fw)
            cell = fmt_num(v, kind)
            if v is not None and base:
                cell += " (%.2f)" % (v / base)
            if fw == "cpputest" and key.startswith("prog_") and v is not None:
                cell += " static"
            cells.append(cell)
        lines.append("| %s | %s |" % (title, " | ".join(cells)))
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    table = "\n".join(lines)
    notes = [
        "Run of %s on %s." % (when, machine()),
        "Ratios in brackets are to GoogleTest. Instructions: callgrind, the difference of two counts "
        "divided by the difference of checks. Times: CPU time, median of %d runs less the median of "
        "an empty run. Compiles: median of %d, -std=c++11. Libraries: shared objects at -O2 from the "
        "sources Debian ships, CppUTest's static archive as Debian ships it (so its program includes "
        "it); programs linked against them, stripped." % (opts.runs, opts.compile_runs),
    ]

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

    targets = [
        target("passing check <= GoogleTest's instructions", "ipass", ratio_le("ipass", 1.0)),
        target("failing check <= 1/10 of GoogleTest's instructions", "ifail", ratio_le("ifail", 0.1)),
        target("-O0 compile <= 0.3 of GoogleTest's", "compile-O0", ratio_le("compile-O0", 0.3)),
        target("armhf library <= 1/10 of GoogleTest's", "lib_armhf", ratio_le("lib_armhf", 0.1)),
        target("armhf 500-check program <= 100 KiB", "prog_armhf", armhf_prog),
    ]
    text = table + "\n\n" + "\n".join(notes) + "\n\n" + "\n".join(units) + "\n\nTargets:\n" + "\n".join(targets) + "\n"
    print(text)
    if opts.markdown:
        with open(opts.markdown, "w") as f:
            f.write(text)
    with open(os.path.join(build, "bench-table.md"), "w") as f:
        f.write(text)
    if opts.readme:
        update_readme(table + "\n\n" + "\n".join(notes) + "\n\n" + "\n".join(units) + "\n")
    return 0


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
