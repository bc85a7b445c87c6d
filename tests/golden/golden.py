# golden.py - the golden comparison for the Python drivers: the shell
# drivers' own (golden-lib.sh beside this file), so that every driver reads a
# difference alike, leaves GOLDEN.actual alike and regenerates with
# QZ_GOLDEN_REGENERATE=1 alike.
import os
import subprocess
import sys

GOLDEN_LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden-lib.sh")


def compare(golden, actual, label, prefix=False):
    """Compares the file actual with golden, raw (only golden's length of it
    with prefix); the golden driver says what differs. Returns true when
    they agree or the golden was regenerated."""
    sys.stdout.flush()
    done = subprocess.run(["bash", "-c", '. "$0"; failed=0; "$@"; exit $failed', GOLDEN_LIB,
                           "compare_prefix" if prefix else "compare", golden, actual, label])
    return done.returncode == 0
