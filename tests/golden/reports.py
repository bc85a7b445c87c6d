# reports.py - the one reader of JUnit reports for the Python drivers:
# xmllint says whether a report is whole (and valid by a schema, when one is
# given), python3-junitparser reads it as a CI server's importer does.
# Debian's interpreter on purpose: python3-junitparser is installed for it.
import subprocess

from junitparser import Error, Failure, JUnitXml, Skipped  # noqa: F401 (the drivers' kinds of result)

FAULTS = (Failure, Error)  # what makes a testcase fail


def lint(path, schema=None):
    """Returns "" when xmllint reads the file (valid by schema, when given);
    otherwise its complaint."""
    done = subprocess.run(["xmllint", "--noout"] + (["--schema", schema] if schema else []) + [path],
                          capture_output=True, text=True, errors="replace")
    return "" if done.returncode == 0 else (done.stderr.strip() or "xmllint exit %d" % done.returncode)


def read(path):
    """Returns the report at path as the importer reads it (its suites in order)."""
    return JUnitXml.fromfile(path)


def checked(path, schema=None):
    """Returns (report, "") when xmllint takes the file, then read; (None,
    xmllint's complaint) when it does not."""
    complaint = lint(path, schema)
    return (None, complaint) if complaint else (read(path), "")


def cases(report):
    """Every testcase of the report, suite by suite."""
    return [case for suite in report for case in suite]


def results(case, *kinds):
    """The results of the testcase of the given kinds (FAULTS when none)."""
    return [r for r in case.result if isinstance(r, kinds or FAULTS)]


def all_results(report, *kinds):
    """The results of every testcase of the report, of the given kinds
    (FAULTS when none)."""
    return [r for case in cases(report) for r in results(case, *kinds)]
