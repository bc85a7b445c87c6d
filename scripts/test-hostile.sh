#!/usr/bin/env bash
# test-hostile.sh - a hostile telnet client (tests/hostile/hostile.py)
# against the robustness program of build dir BUILD, on a free private
# loopback port of 22200-22299. Bounded to a few minutes; exits non-zero
# when the program stops answering, loses output, grows or ends wrongly.
# Usage: test-hostile.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test robust
build=${1:-build}
program=$build/tests/qzRobustProgram
[ -x "$program" ] || { echo "test-hostile: $program is missing (build with tests)" >&2; exit 1; }
port=$(/usr/bin/python3 - <<'PY'
import socket
for port in range(22250, 22300):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
PY
)
[ -n "$port" ] || { echo "test-hostile: no free port in 22250-22299" >&2; exit 1; }
echo "test-hostile: attacking $program on port $port"
timeout --kill-after=10 240 /usr/bin/python3 tests/hostile/hostile.py "$program" "$port"
