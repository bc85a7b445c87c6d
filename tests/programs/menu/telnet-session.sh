#!/usr/bin/env bash
# telnet-session.sh - drives a test program's menus from a real client
# (netcat) on a private loopback port, while the program's standard input
# stays open and silent. Compares, raw, what the client receives (line ends
# CR LF) with <case>.client, the program's standard output with <case>.out,
# and its exit value with <case>.exit (else 0). The client sends <case>.in.
# QZ_GOLDEN_REGENERATE=1 rewrites the goldens instead (never in CI).
# Usage: telnet-session.sh CASE_PATH PORT PROGRAM [EMULATOR...]
set -u
. "$(dirname "$0")/../../golden/golden-lib.sh"
case_path=$1; port=$2; program=$3; shift 3
work=$(mktemp -d)
pid=
cleanup() {
  exec 3>&-
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
command -v nc > /dev/null || { echo "netcat (nc) is not installed"; exit 1; }

mkfifo "$work/stdin"
(cd "$work" && QZ_TELNET_PORT=$port QZ_TELNET_ADDRESS=127.0.0.1 exec "$@" "$program" \
  < "$work/stdin" > "$work/stdout" 2> "$work/stderr") &
pid=$!
exec 3> "$work/stdin" # the writer that keeps standard input open

# The client connects once the program waits at its first prompt, so it
# is shown that prompt, then every screen from its own first choice on.
for _ in $(seq 1 200); do
  grep -q 'Your choice : ' "$work/stdout" 2> /dev/null && break
  sleep 0.05
done
# The program closes the connection when its main menu ends.
timeout 30 nc 127.0.0.1 "$port" < "$case_path.in" > "$work/client"
client_status=$?
exec 3>&-
wait "$pid"
status=$?
pid=

failed=0
[ $client_status = 0 ] || { echo "client exited with $client_status"; failed=1; }
compare "$case_path.client" "$work/client" "client transcript"
compare "$case_path.out" "$work/stdout" "standard output"
compare_exit "$case_path" "$status"
if [ $failed = 1 ]; then echo "--- standard error:"; cat "$work/stderr"; fi
exit $failed
