#!/usr/bin/env bash
# run-golden.sh - runs one program and compares what it writes, raw, with
# the golden files of a case: <case>.out (standard output, required),
# <case>.in (standard input, else /dev/null), <case>.args (arguments, one a
# line), <case>.html (expected ./UnitTestResults.html), <case>.exit (expected
# exit value, else 0). Nothing is normalised. On a difference it names the
# first differing byte and leaves <case>.out.actual (or .html.actual) beside
# the golden. QZ_GOLDEN_REGENERATE=1 rewrites the goldens instead (never in CI).
# Usage: run-golden.sh CASE_PATH_WITHOUT_SUFFIX PROGRAM [EMULATOR...]
set -u
. "$(dirname "$0")/golden-lib.sh"
case_path=$1; shift
[ -f "$case_path.out" ] || [ "${QZ_GOLDEN_REGENERATE:-0}" = 1 ] || { echo "missing golden $case_path.out"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=/dev/null
[ -f "$case_path.in" ] && input=$case_path.in
args=()
if [ -f "$case_path.args" ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_path.args"
fi
program=$1; shift
(cd "$work" && QZ_TELNET_PORT=${QZ_TELNET_PORT:-0} "$@" "$program" ${args[@]+"${args[@]}"} \
  < "$input" > "$work/stdout" 2> "$work/stderr")
status=$?
failed=0
compare "$case_path.out" "$work/stdout" "standard output"
if [ -f "$case_path.html" ]; then
  if [ -f "$work/UnitTestResults.html" ]; then compare "$case_path.html" "$work/UnitTestResults.html" "report"
  else echo "no report written; expected $case_path.html"; failed=1; fi
fi
compare_exit "$case_path" "$status"
if [ $failed = 1 ]; then echo "--- standard error:"; cat "$work/stderr"; fi
exit $failed
