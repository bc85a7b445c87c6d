#!/usr/bin/env bash
# bench.sh - `make bench`: qzenTest beside GoogleTest, doctest, Catch2,
# CppUTest and Criterion on the same workloads, one table. Installs the peers
# when missing.
# Options are passed to bench/bench.py (--runs N, --markdown FILE, --readme,
# --baseline REV, --only per-unit,sizes, --jobs N); BENCH_BASELINE=REV also runs qzenTest's workloads against
# the library of that git revision.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" bench
exec /usr/bin/python3 "$root/bench/bench.py" --build "${BENCH_BUILD:-$root/build-bench}" "$@"
