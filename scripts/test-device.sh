#!/usr/bin/env bash
# test-device.sh - runs the example test program on a booted 32-bit ARM Linux
# board: cross-builds the library and examples/ringbuffer against the installed
# package (build-device), assembles a virtual board from Debian's packages
# (scripts/device-board.sh), boots it with qemu-system-arm and runs the board
# suite tests/device through labgrid's pytest plugin: the README's device
# steps as printed, the menus on the serial console and over telnet through
# the board's network. The board is ended in every case.
# Usage: test-device.sh [--env ENV.yaml]   (--env: a real board instead, see
#        tests/device/real-board.yaml.example; nothing is assembled or booted here)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
env_file=
case "$#:${1:-}" in
  0:) ;;
  2:--env) [ -f "$2" ] || { echo "test-device: no environment file $2" >&2; exit 2; }
           env_file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") ;;
  *) echo "usage: scripts/test-device.sh [--env ENV.yaml]" >&2; exit 2 ;;
esac
out=$root/build-device
suite_timeout=${QZ_DEVICE_SUITE_TIMEOUT:-600}
. scripts/stage-lib.sh test-device

step "packages"
scripts/deps.sh device

step "cross build of library and examples (build-device/arm)"
scripts/device-programs.sh "$out"
export QZ_DEVICE_PROGRAMS=$out/programs QZ_DEVICE_PREFIX=$out/prefix QZ_DEVICE_BUILD=$out/arm
export QZ_DEVICE_QEMU_ARM=$PWD/cmake/qemu-arm-run.sh
export QZ_DEVICE_CRASH_PROGRAM=$out/programs/qzCrashRun
export QZ_DEVICE_SIGNAL_PROGRAM=$out/programs/qzSignalRun
export QZ_DEVICE_LEAK_PROGRAMS=$out/programs/leaks

run=$(mktemp -d "$out/run.XXXXXX")
end_board_now() { # a board still running is ended
  local pid
  pid=$(cat "$run/qemu.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && grep -q qemu-system-arm "/proc/$pid/cmdline" 2>/dev/null; then
    echo "test-device: ending the board (qemu pid $pid)"
    stop_pid "$pid"
  fi
  rm -f "$run/qemu.pid"
}
end_board() { # the board ends with the stage, whatever happened
  end_board_now
  rm -rf "$run"
}
trap end_board EXIT
trap 'exit 130' INT TERM

free_ports() { # two free TCP ports on 127.0.0.1, held together while picked
  /usr/bin/python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))'
}
pick_ports() {
  read -r LG_SSH_PORT LG_TELNET_PORT < <(free_ports)
  export LG_SSH_PORT LG_TELNET_PORT
  echo "test-device: forwarded to the board: ssh 127.0.0.1:$LG_SSH_PORT, telnet 127.0.0.1:$LG_TELNET_PORT"
}
port_taken() { grep -q 'Could not set up host forwarding rule' "$1"; }

status=0
suite() { # environment file: tests/device on that board; labgrid keeps its console in build-device/console
  rm -rf "$out/console"
  mkdir -p "$out/console"
  status=0
  # Nothing is written into the source tree: no byte code, no pytest cache.
  PYTHONDONTWRITEBYTECODE=1 timeout --kill-after=10 "$suite_timeout" /usr/bin/python3 -m pytest -p no:cacheprovider \
    --lg-env "$1" --lg-log "$out/console" -v -rs --durations=0 tests/device 2>&1 | tee "$run/suite.log" || status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "test-device: the board suite did not finish within $suite_timeout s" >&2
  fi
  if [ "$status" != 0 ]; then
    for log in "$out"/console/*; do
      [ -f "$log" ] || continue
      echo "test-device: the last lines of the board's console ($log):"
      tail -n 15 "$log"
    done
  fi
  [ "$status" = 0 ]
}

# The board booted here with its serial console on a pty, as a real board
# with a USB serial adapter; LG_SERIAL_PORT names the pty.
boot_pty_board() {
  qemu-system-arm -M virt -cpu cortex-a15 -m 256M -nographic -monitor none -serial pty \
    -kernel "$out/board/vmlinuz" -initrd "$out/board/initrd.img" -append "console=ttyAMA0 quiet loglevel=3" \
    -netdev "user,id=net0,restrict=on,hostfwd=tcp:127.0.0.1:$LG_SSH_PORT-:22,hostfwd=tcp:127.0.0.1:$LG_TELNET_PORT-:12204" \
    -device virtio-net-device,netdev=net0 -pidfile "$run/qemu.pid" < /dev/null > "$run/qemu.log" 2>&1 &
  local pid=$! n
  for n in $(seq 100); do
    LG_SERIAL_PORT=$(grep -o '/dev/pts/[0-9]*' "$run/qemu.log" || true)
    [ -n "$LG_SERIAL_PORT" ] && export LG_SERIAL_PORT && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$run/qemu.log" >&2; return 1; }
    sleep 0.1
  done
  echo "test-device: qemu named no pty for the serial console" >&2
  return 1
}

if [ -n "$env_file" ]; then
  step "board suite, labgrid environment $env_file"
  suite "$env_file" || true
else
  step "board from Debian packages (build-device/board)"
  scripts/device-board.sh "$out/board"
  export LG_BOARD_DIR=$out/board LG_RUN_DIR=$run

  # labgrid boots the board itself, through its QEMU driver.
  for try in 1 2 3; do
    step "board suite, labgrid's QEMU driver (tests/device/virtual-board.yaml)"
    pick_ports
    suite tests/device/virtual-board.yaml && break
    port_taken "$run/suite.log" || break
    echo "test-device: a forwarded port was taken meanwhile; booting again with other ports"
  done

  # The drivers of a real board (serial port, ssh address, power switch) on
  # the same board: what tests/device/real-board.yaml.example relies on.
  if [ "$status" = 0 ]; then
    step "board suite, a real board's drivers over a pty (tests/device/pty-board.yaml)"
    booted=no
    for try in 1 2 3; do
      pick_ports
      if boot_pty_board; then booted=yes; break; fi
      port_taken "$run/qemu.log" || break
    done
    if [ "$booted" = yes ]; then
      echo "test-device: board booting, its serial console on $LG_SERIAL_PORT"
      suite tests/device/pty-board.yaml || true
    else
      echo "test-device: qemu-system-arm did not start the board" >&2
      status=1
    fi
    end_board_now
  fi
fi
stage_done
[ "$status" = 0 ] || { echo "test-device: failed (suite exit value $status)" >&2; exit 1; }
echo "test-device: passed"
