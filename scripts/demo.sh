#!/usr/bin/env bash
# demo.sh - runs the example test program (examples/ringbuffer) unattended,
# first to the console, then into the HTML report, inside <builddir>/demo,
# and says where the report is. Fails when a check of the demo fails.
# Usage: demo.sh BUILD_DIR   (what `make demo BUILD=dir` runs)
set -uo pipefail
build=$(cd "${1:-build}" && pwd) || exit 1
program=$build/examples/ringbuffer/ringbuffer_test
[ -x "$program" ] || { echo "demo: $program is not built (make demo builds it)" >&2; exit 1; }
demo=$build/demo
mkdir -p "$demo" && cd "$demo" || exit 1
# An unattended run still opens the telnet port; the demo turns it off, so
# that it does not compete with a program already holding port 12204.
export QZ_TELNET_PORT=${QZ_TELNET_PORT:-0}

echo "== demo: ringbuffer_test -auto (in $demo)"
"$program" -auto
console_status=$?
echo "== demo: exit value $console_status (the number of failed checks, at most 255)"
echo
echo "== demo: ringbuffer_test -auto -html"
"$program" -auto -html
html_status=$?
echo "== demo: exit value $html_status"
[ -f "$demo/UnitTestResults.html" ] || { echo "demo: no report was written" >&2; exit 1; }
echo "== demo: report in $demo/UnitTestResults.html"
echo "== demo: run it yourself: $program   (menus on the console; telnet localhost 12204 while it runs)"
[ "$console_status" = 0 ] && [ "$html_status" = 0 ]
