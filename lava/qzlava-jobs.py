#!/usr/bin/python3
"""qzlava-jobs.py - writes the LAVA jobs of a qzenTest program: one job per
menu (or per group of menus), so that LAVA's scheduler spreads the suite over
the lab's boards. From the program, its libraries and the job template
(lava/qzentest-job.yaml) it writes, into OUT:

  programs.tar    the program, its libraries and qzentest-run.sh, which the
                  jobs add to the board's initramfs under /qz
  job-NN.yaml     the jobs, each checked against lava_common's strict schema
  jobs.txt        their file names, one a line

Each job gets a token of its own (random, in its params and its metadata):
the board's runner reads it on its standard input, never hands it to the
program, and reports it last, so the collector knows the runner, not the
program, ended the test. With --interactive SESSION the tool writes one
job instead, whose test is LAVA's interactive action on the board's
console, driving the program as a person would (SESSION: LAVA's
interactive scripts, in YAML).

The menus are the program's own -list-tests (the lines with its mark),
run through --list-with (an emulator such as "qemu-arm -L
/usr/arm-linux-gnueabihf", or "" to run it here), or read from --menus FILE
(the titles, one a line, as -list prints them).
Exit value: 0 when the jobs are written, 2 with a message otherwise.
"""
import argparse
import copy
import json
import os
import re
import secrets
import shlex
import subprocess
import sys
import tarfile

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
# What the test definition's params may hold: they land between single
# quotes in the test shell's script, unescaped, so no quote may pass.
WORD = re.compile(r"^[A-Za-z0-9._,:=+/@%-]+$")
# What the program's -list-tests puts before each menu's title.
MENU_MARK = "qzentest-menu: "


def fail(message):
    print("qzlava-jobs: " + message, file=sys.stderr)
    sys.exit(2)


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description="Write one LAVA job per menu (or group of menus) of a qzenTest program.")
    parser.add_argument("program", help="the test program, built for the board")
    parser.add_argument("libraries", nargs="*", help="libraries it needs (the qzenTest library)")
    parser.add_argument("--out", required=True, help="folder for programs.tar and the jobs")
    menus = parser.add_mutually_exclusive_group()
    menus.add_argument("--list-with", metavar="EMULATOR",
                       help="run 'EMULATOR PROGRAM -list-tests' for the menus ('' runs it directly)")
    menus.add_argument("--menus", metavar="FILE", help="the menu titles, as -list prints them")
    parser.add_argument("--per-job", type=int, default=1, metavar="N",
                        help="menus per job (default 1)")
    parser.add_argument("--args", default="", metavar="WORDS",
                        help="plain words given to the program before its options")
    parser.add_argument("--timeout", type=int, default=60, metavar="SECONDS",
                        help="the program's -timeout for a unit (default 60)")
    parser.add_argument("--template", default=os.path.join(HERE, "qzentest-job.yaml"))
    parser.add_argument("--definition", default=os.path.join(HERE, "qzentest.yaml"))
    parser.add_argument("--runner", default=os.path.join(HERE, "qzentest-run.sh"))
    parser.add_argument("--device-type", help="instead of the template's")
    parser.add_argument("--tags", metavar="TAG,...", help="the device tags a board must have")
    parser.add_argument("--priority", help="high, medium, low or 0 to 100 (default: the template's)")
    parser.add_argument("--test-timeout", type=int, metavar="SECONDS",
                        help="the test action's timeout (default: the template's)")
    parser.add_argument("--interactive", metavar="SESSION",
                        help="one job driving the program through LAVA's interactive test action")
    parser.add_argument("--kernel-url", help="instead of the template's")
    parser.add_argument("--ramdisk-url", help="instead of the template's")
    parser.add_argument("--programs-url",
                        help="where the boards' worker fetches programs.tar (default: file://OUT/programs.tar)")
    parser.add_argument("--name", help="job names begin with this (default: the program's name)")
    parser.add_argument("--from-git", action="store_true",
                        help="keep the template's git definition instead of putting lava/qzentest.yaml inline")
    parser.add_argument("--no-validate", action="store_true",
                        help="write the jobs without lava_common's schema check")
    options = parser.parse_args(argv)
    if not options.interactive and options.list_with is None and options.menus is None:
        fail("one of --list-with, --menus or --interactive is needed")
    if options.priority is not None:
        if options.priority.isdigit():
            options.priority = int(options.priority)
        if options.priority not in ("high", "medium", "low") and options.priority not in range(101):
            fail("--priority must be high, medium, low or 0 to 100")
    if options.test_timeout is not None and options.test_timeout < 1:
        fail("--test-timeout must be 1 second or more")
    options.tags = [tag for tag in (options.tags or "").split(",") if tag]
    if options.per_job < 1:
        fail("--per-job must be 1 or more")
    if not 1 <= options.timeout <= 65535:
        fail("--timeout must be 1 to 65535, as the program's -timeout")
    for word in options.args.split():
        if not WORD.match(word):
            fail("--args: '%s' holds a character other than letters, digits and ._,:=+/@%%-" % word)
    return options


def list_menus(options):
    if options.menus:
        with open(options.menus, encoding="utf-8", errors="replace") as listing:
            return [line.rstrip("\n") for line in listing if line.strip()]
    env = dict(os.environ, QZ_TELNET_PORT="0")
    folders = [os.path.dirname(os.path.abspath(lib)) for lib in options.libraries]
    if folders:
        env["LD_LIBRARY_PATH"] = ":".join(folders + [env.get("LD_LIBRARY_PATH", "")]).rstrip(":")
    command = shlex.split(options.list_with) + [os.path.abspath(options.program)]
    command += options.args.split() + ["-list-tests"]
    try:
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
    except (OSError, subprocess.TimeoutExpired) as exc:
        fail("cannot list the menus with %s: %s" % (" ".join(command), exc))
    if done.returncode != 0:
        fail("%s ended with %d: %s" % (" ".join(command), done.returncode,
                                       done.stderr.decode("utf-8", "replace").strip()))
    # The lines with the listing's mark, as the board's runner reads them:
    # what the program prints itself is no menu. The mark may stand behind
    # text printed without a line end.
    menus = []
    for line in done.stdout.decode("utf-8", "replace").split("\n"):
        at = line.find(MENU_MARK)
        if at >= 0 and line[at + len(MENU_MARK):].strip():
            menus.append(line[at + len(MENU_MARK):])
    return menus


def write_programs_tar(options, path):
    members = [options.program] + options.libraries + [options.runner]
    with tarfile.open(path, "w") as tar:
        for member in members:
            if not os.path.isfile(member):
                fail("no file %s" % member)
            info = tar.gettarinfo(os.path.realpath(member), arcname=os.path.basename(member))
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            with open(os.path.realpath(member), "rb") as data:
                tar.addfile(info, data)


def load_definition(path, params):
    """The definition to put inline. lava-server refuses params in an inline
    definition (and lava_common's schema refuses them beside it), so they
    become a first step that sets them."""
    with open(path, encoding="utf-8") as source:
        definition = yaml.safe_load(source)
    values = dict(definition.pop("params", None) or {}, **params)
    assignments = " ".join("%s=%s" % (key, shlex.quote(str(value))) for key, value in values.items())
    steps = definition.setdefault("run", {}).setdefault("steps", [])
    steps.insert(0, assignments)
    return definition


def find_action(job, kind):
    for action in job.get("actions", []):
        if kind in action:
            return action[kind]
    fail("the template has no %s action" % kind)
    return None


def deploy_images(job):
    """The deploy's images: under images (tmpfs) or the action's own keys (tftp)."""
    deploy = find_action(job, "deploy")
    images = deploy.get("images", deploy)
    return {label: image for label, image in images.items() if isinstance(image, dict) and "url" in image}


def fill_common(template, options, programs_url, program_name):
    """A job of the template with the settings every job of the program shares."""
    job = copy.deepcopy(template)
    if options.device_type:
        job["device_type"] = options.device_type
    if options.tags:
        job["tags"] = options.tags
    if options.priority is not None:
        job["priority"] = options.priority
    metadata = job.setdefault("metadata", {})
    metadata["qzentest.program"] = program_name
    images = deploy_images(job)
    for label, url in (("kernel", options.kernel_url), ("ramdisk", options.ramdisk_url)):
        if url:
            if label not in images:
                fail("the template's deploy has no %s image" % label)
            images[label]["url"] = url
    overlays = [image["overlays"] for image in images.values()
                if isinstance(image, dict) and "qzentest" in image.get("overlays", {})]
    if not overlays:
        fail("the template's deploy has no image with a 'qzentest' overlay for programs.tar")
    overlays[0]["qzentest"]["url"] = programs_url
    if options.test_timeout:
        find_action(job, "test")["timeout"] = {"seconds": options.test_timeout}
    return job


def fill_job(template, options, menus, numbers, programs_url, program_name):
    job = fill_common(template, options, programs_url, program_name)
    titles = [menus[n - 1] for n in numbers]
    name = options.name or program_name
    job["job_name"] = "%s: %s" % (name, ", ".join(titles))
    metadata = job["metadata"]
    # The collector expects a result for each of these menus, and the
    # runner's end with this token.
    token = secrets.token_hex(16)
    metadata["qzentest.menus"] = json.dumps(titles)
    metadata["qzentest.numbers"] = " ".join(str(n) for n in numbers)
    metadata["qzentest.token"] = token

    params = {
        "QZ_PROGRAM": program_name,
        "QZ_MENUS": " ".join(str(n) for n in numbers),
        "QZ_ARGS": options.args,
        "QZ_TIMEOUT": str(options.timeout),
        "QZ_TOKEN": token,
    }
    test = find_action(job, "test")
    entries = [d for d in test.get("definitions", []) if d.get("name") == "qzentest"]
    if not entries:
        fail("the template's test action has no definition named qzentest")
    entry = entries[0]
    if options.from_git:
        entry.setdefault("params", {}).update(params)
    else:
        for key in ("repository", "from", "path", "params", "parameters", "branch", "revision", "history"):
            entry.pop(key, None)
        entry["from"] = "inline"
        entry["path"] = "inline/qzentest.yaml"
        entry["repository"] = load_definition(options.definition, params)
    return job


def fill_interactive(template, options, programs_url, program_name):
    """The template's job with LAVA's interactive test action in place of
    the test shell: the session's scripts, typed on the board's console."""
    job = fill_common(template, options, programs_url, program_name)
    with open(options.interactive, encoding="utf-8") as source:
        scripts = yaml.safe_load(source)
    if not isinstance(scripts, list) or not scripts:
        fail("%s: the session is a list of LAVA's interactive scripts" % options.interactive)
    prompts = find_action(job, "boot").get("prompts", [])
    for script in scripts:
        if not isinstance(script, dict) or "name" not in script or "script" not in script:
            fail("%s: each script has a name and a script" % options.interactive)
        script.setdefault("prompts", prompts)
    test = find_action(job, "test")
    test.pop("definitions", None)
    test["interactive"] = scripts
    # Only the program's overlay: no test shell runs, so LAVA makes no
    # overlay of its own (and fails when one is asked for).
    for image in deploy_images(job).values():
        image.get("overlays", {}).pop("lava", None)
    job["job_name"] = "%s: interactive %s" % (options.name or program_name,
                                              ", ".join(s["name"] for s in scripts))
    job["metadata"]["qzentest.interactive"] = json.dumps([s["name"] for s in scripts])
    return job


def validate(job, path):
    try:
        from lava_common.schemas import validate as lava_validate
        from voluptuous import Invalid
    except ImportError:
        fail("lava_common is not installed (Debian's lava-common), so %s cannot be checked; "
             "--no-validate writes it anyway" % path)
    try:
        lava_validate(job, strict=True)
    except Invalid as exc:
        fail("%s does not validate: %s (at %s)" % (path, exc.msg, "/".join(str(p) for p in exc.path)))


def main(argv):
    options = parse_args(argv)
    program_name = os.path.basename(options.program)
    if not WORD.match(program_name):
        fail("the program's file name '%s' must be letters, digits and ._,:=+/@%%-" % program_name)
    with open(options.template, encoding="utf-8") as source:
        template = yaml.safe_load(source)
    menus = [] if options.interactive else list_menus(options)
    if not menus and not options.interactive:
        fail("the program lists no menu")

    os.makedirs(options.out, exist_ok=True)
    out = os.path.abspath(options.out)
    write_programs_tar(options, os.path.join(out, "programs.tar"))
    programs_url = options.programs_url or "file://" + os.path.join(out, "programs.tar")

    if options.interactive:
        jobs = [fill_interactive(template, options, programs_url, program_name)]
    else:
        numbers = list(range(1, len(menus) + 1))
        groups = [numbers[i:i + options.per_job] for i in range(0, len(numbers), options.per_job)]
        jobs = [fill_job(template, options, menus, group, programs_url, program_name) for group in groups]
    names = []
    for index, job in enumerate(jobs, 1):
        path = os.path.join(out, "job-%02d.yaml" % index)
        if not options.no_validate:
            validate(job, path)
        with open(path, "w", encoding="utf-8") as target:
            yaml.safe_dump(job, target, sort_keys=False, allow_unicode=True, width=1000)
        names.append(os.path.basename(path))
    with open(os.path.join(out, "jobs.txt"), "w", encoding="utf-8") as listing:
        listing.write("".join(name + "\n" for name in names))
    if options.interactive:
        print("qzlava-jobs: an interactive job of %s in %s" % (program_name, out))
    else:
        print("qzlava-jobs: %d menus of %s in %d jobs in %s" % (len(menus), program_name, len(names), out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
