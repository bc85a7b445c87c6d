#!/usr/bin/env bash
# test-lava.sh - runs the test programs on the private board farm
# (scripts/farm-instance.sh: LAVA on this machine, N virtual boards, the
# board of test-device, dealt to W lava-workers, everything on 127.0.0.1)
# through scripts/farm.sh, one job per menu. The example's suite must equal
# the same program under qemu-user unit for unit, from jobs that ran on
# different boards at overlapping times; a failing, a crashing and a hanging
# program, one that prints LAVA's markers, one that writes them to the
# console past the runner, and one that powers the board off must each come
# back failed with its reason; the example's menus driven through LAVA's
# interactive action must pass; the jobs must have run on every worker.
# Every process the stage started is ended by its pid however the stage
# ends (PostgreSQL only if it started it); devices, user and database are
# reused by the next run.
# Usage: test-lava.sh [--boards N] [--workers N] [--figures "1 2 4 8" [--rounds N]]
#   --figures: afterwards, the suite's wall time through the scheduler for
#   each of these numbers of boards (the README's figures), its jobs
#   submitted --rounds times over (default once)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
boards=${QZ_LAVA_BOARDS:-10}
workers=2
figures=
rounds=1
while [ $# -gt 0 ]; do
  case "$1:${2:-}" in
    --boards:[1-9]|--boards:[1-9][0-9]) boards=$2; shift 2 ;;
    --workers:[1-9]) workers=$2; shift 2 ;;
    --figures:?*) figures=$2; shift 2 ;;
    --rounds:[1-9]) rounds=$2; shift 2 ;;
    *) echo "usage: scripts/test-lava.sh [--boards N] [--workers N] [--figures \"1 2 4 8\" [--rounds N]]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "test-lava: run as root (it installs and starts LAVA's services)" >&2; exit 1; }
# shellcheck source=scripts/stage-lib.sh
. scripts/stage-lib.sh test-lava
farm_root=$root
# shellcheck source=scripts/farm-instance.sh
. scripts/farm-instance.sh
out=$farm_out
device_out=$root/build-device
mkdir -p "$out"

# One run at a time: the instance is this machine's.
exec 9> "$farm_lock"
flock -n 9 || { echo "test-lava: another run of the stage holds $farm_lock" >&2; exit 1; }
run=$out/run
rm -rf "$run"
mkdir -p "$run"
runs=()   # the runs of farm.sh in the background
stop_all() {
  local status=$? pid
  trap - EXIT
  for pid in "${runs[@]}"; do stop_pid "$pid"; done
  farm_stop "$status"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

step "packages"
farm_packages

step "cross build of library and programs (build-device)"
scripts/device-programs.sh "$device_out"
programs=$device_out/programs
emulator=$PWD/cmake/qemu-arm-run.sh
library=$programs/$(library_soname "$device_out/arm")
arm-linux-gnueabihf-g++ -std=c++11 -Wall -Wextra -Werror -I"$device_out/prefix/include" \
  tests/lava/qzFarmRogue.cpp -L"$device_out/prefix/lib" -lqzenTest -o "$out/qzFarmRogue"

step "board from Debian packages (build-device/board)"
farm_board "$device_out"

step "the board's runner names cases as the collector reads them; the jobs' templates"
/usr/bin/python3 tests/lava/check.py names 2>/dev/null
/usr/bin/python3 tests/lava/check.py templates

step "LAVA instance on 127.0.0.1, $boards boards, $workers workers"
farm_start "$boards" "$workers"

farm() { # name farm.sh-arguments...: a run of farm.sh in the background, its output in run/NAME
  local name=$1
  shift
  mkdir -p "$run/$name"
  ( status=0
    scripts/farm.sh --out "$farm_files/jobs/$name" --junit "$run/$name/results.xml" "$@" \
      > "$run/$name/farm.log" 2>&1 || status=$?
    echo "$status" > "$run/$name/status" ) &
  runs+=($!)
}

step "the example's suite, programs that fail, forge, power off, and the menus driven by hand"
# All at once, so that no job waits for a freed board (the scheduler's 20 s round).
farm suite "$programs/ringbuffer_test" "$library"
for case in clean segv hang; do
  farm "$case" --args "$case" --timeout 5 --name "qzCrashRun $case" "$programs/qzCrashRun" "$library"
done
for case in forge console poweroff; do
  farm "$case" --args "$case" --name "qzFarmRogue $case" "$out/qzFarmRogue" "$library"
done
farm interactive --interactive tests/lava/menus-interactive.yaml --test-timeout 120 \
  "$programs/ringbuffer_test" "$library"
wait "${runs[@]}"
(cd "$run" && QZ_TELNET_PORT=0 LD_LIBRARY_PATH=$programs $emulator "$programs/ringbuffer_test" \
  -auto -junit "$run/ringbuffer-qemu-user.xml" > /dev/null)
/usr/bin/python3 tests/lava/check.py suite --collected "$run/suite/results.xml" \
  --expected "$run/ringbuffer-qemu-user.xml" --collect-status "$(cat "$run/suite/status")" \
  $(cat "$farm_files/jobs/suite/ids.txt")
/usr/bin/python3 tests/lava/check.py failures --out "$run" clean segv hang forge console poweroff interactive
/usr/bin/python3 tests/lava/check.py workers --workers "$workers" \
  $(cat "$farm_files"/jobs/{suite,clean,segv,hang,forge,console,poweroff,interactive}/ids.txt)

step "the collector waits out a restart of the server"
farm_server_stop
status=0
read -r first_job _ < "$farm_files/jobs/suite/ids.txt"
lava/qzlava-collect.py --retries 20 --retry-delay 0.5 "$first_job" \
  > "$run/restart.log" 2>&1 &
collector=$!
sleep 1
farm_server
wait "$collector" || status=$?
cat "$run/restart.log"
[ "$status" = 0 ] || { echo "test-lava: the collector ended with $status across the server's restart" >&2; exit 1; }
grep -q "the server did not answer" "$run/restart.log" ||
  { echo "test-lava: the collector never found the server away" >&2; exit 1; }

step "the farm's setup ends the unfinished jobs that the farm submitted, and nobody else's"
lava/qzlava-jobs.py "$programs/qzCrashRun" "$library" --out "$farm_files/jobs/left" --list-with "$emulator" \
  --args hang --timeout 600 --kernel-url "$FARM_FILES_URL/board/vmlinuz" \
  --ramdisk-url "$FARM_FILES_URL/board/initrd.cpio.gz" --programs-url "$FARM_FILES_URL/jobs/left/programs.tar" \
  > /dev/null
ours=$(farm_submit "$farm_files/jobs/left")
theirs=$(lavacli jobs submit "$farm_files/jobs/left/job-01.yaml")
farm_instance "$boards" "$workers"
lavacli jobs show "$ours" | grep -q "state *: Finished" ||
  { echo "test-lava: the setup left the farm's job $ours unfinished" >&2; exit 1; }
lavacli jobs show "$theirs" | grep -q "state *: Finished" &&
  { echo "test-lava: the setup ended job $theirs, which the farm did not submit" >&2; exit 1; }
lavacli jobs cancel "$theirs"
farm_wait 30 "job $theirs did not end when cancelled" \
  sh -c "lavacli jobs show '$theirs' | grep -q 'state *: Finished'"
echo "test-lava: the setup ended the farm's job $ours and left job $theirs (cancelled now)"

if [ -n "$figures" ]; then
  step "figures: the suite ($rounds times) through the scheduler on $figures boards, $workers workers"
  /usr/bin/python3 tests/lava/check.py figures --boards "$figures" --workers "$workers" --out "$run" \
    --instance "QZ_LAVA_WORKER=$farm_worker QZ_LAVA_PREFIX=$farm_prefix QZ_LAVA_USER=$farm_user QZ_LAVA_SECRETS=$farm_dir QZ_LAVA_LEDGER=$farm_ledger" \
    --jobs "$farm_files/jobs/suite" --rounds "$rounds"
fi
stage_done
echo "test-lava: passed"
