#!/usr/bin/env bash
# test-lava.sh - runs the test programs on a board farm: a private LAVA
# instance on this machine (PostgreSQL, lava-server's publisher, scheduler
# and gunicorn, one lava-worker), everything on 127.0.0.1, with N virtual
# boards (the board of test-device) as devices of LAVA's qemu type. The
# example's suite goes in as one job per menu, written by lava/qzlava-jobs.py
# and submitted with lavacli; lava/qzlava-collect.py merges the results,
# which must equal those of the same program under qemu-user unit for unit,
# from jobs that ran on different boards at overlapping times. Then a
# failing, a crashing and a hanging program must each come back as a
# failure that names its reason. Every process the stage started is ended
# by its pid however the stage ends (PostgreSQL only if it started it);
# devices, user and database are reused by the next run.
# Usage: test-lava.sh [--boards N] [--figures "1 2 4 8" [--rounds N]]
#   --figures: afterwards, the suite's wall time through the scheduler for
#   each of these numbers of boards (the README's figures), its jobs
#   submitted --rounds times over (default once)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
boards=${QZ_LAVA_BOARDS:-4}
figures=
rounds=1
while [ $# -gt 0 ]; do
  case "$1:${2:-}" in
    --boards:[1-9]|--boards:[1-9][0-9]) boards=$2; shift 2 ;;
    --figures:?*) figures=$2; shift 2 ;;
    --rounds:[1-9]) rounds=$2; shift 2 ;;
    *) echo "usage: scripts/test-lava.sh [--boards N] [--figures \"1 2 4 8\" [--rounds N]]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "test-lava: run as root (it installs and starts LAVA's services)" >&2; exit 1; }
out=$root/build-lava
device_out=$root/build-device
mkdir -p "$out"

seconds_since() { # start in ns: elapsed seconds with one decimal
  local tenths=$(( ($(date +%s%N) - $1) / 100000000 ))
  echo "$((tenths / 10)).$((tenths % 10))"
}
stage_start=$(date +%s%N)
step() { # name: ends the running step with its time, starts the next
  [ -n "${step_name:-}" ] && echo "test-lava: $step_name took $(seconds_since "$step_start") s"
  step_name=$1 step_start=$(date +%s%N)
  [ -n "$step_name" ] && echo "== test-lava: $step_name"
  return 0
}

# One run at a time: the instance is this machine's.
exec 9> /run/lock/qzentest-test-lava.lock
flock -n 9 || { echo "test-lava: another run of the stage holds /run/lock/qzentest-test-lava.lock" >&2; exit 1; }

run=$out/run
rm -rf "$run"
mkdir -p "$run/secrets"
chmod 700 "$run/secrets"
ipc=$(mktemp -d /tmp/qzlava.XXXXXX)
# The services' logs: the scheduler and gunicorn write them as lavaserver,
# which may not pass through the folders above the checkout (a 0700 temporary
# folder, a home); kept when the stage fails.
logs=$(mktemp -d /tmp/qzlava-logs.XXXXXX)
chmod 755 "$logs"
pids=()          # services started here, in start order
started_pg=      # the PostgreSQL cluster started here, "VERSION NAME"

descendants() { # pid: its children, grandchildren... (lava-run and its qemu under the worker)
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}
stop_pid() { # pid: TERM to it and its descendants, KILL after 10 s
  local pid=$1 all n
  kill -0 "$pid" 2>/dev/null || return 0
  all="$(descendants "$pid") $pid"
  kill -TERM $all 2>/dev/null || true
  for n in $(seq 100); do
    kill -0 $all 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL $all 2>/dev/null || true
}
stop_all() {
  local i status=$?
  trap - EXIT
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  if [ -n "$started_pg" ]; then
    echo "test-lava: stopping PostgreSQL $started_pg"
    pg_ctlcluster $started_pg stop -m fast || true
  fi
  rm -rf "$ipc"
  if [ "$status" = 0 ]; then rm -rf "$logs"; else echo "test-lava: the services' logs are in $logs" >&2; fi
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

step "packages"
scripts/deps.sh device lava-db
# lava-server makes its database when it is installed only if PostgreSQL
# runs then; it is started first, and made afterwards if it is missing.
read -r pg_version pg_name pg_status < <(pg_lsclusters -h | awk '{print $1, $2, $4; exit}')
[ -n "${pg_version:-}" ] || { echo "test-lava: PostgreSQL has no cluster (pg_createcluster)" >&2; exit 1; }
if [ "$pg_status" != online ]; then
  echo "test-lava: starting PostgreSQL $pg_version $pg_name"
  pg_ctlcluster "$pg_version" "$pg_name" start
  started_pg="$pg_version $pg_name"
fi
scripts/deps.sh lava
if ! su postgres -c "psql -tAc \"SELECT 1 FROM pg_database WHERE datname='lavaserver'\"" | grep -q 1; then
  echo "test-lava: making lava-server's database"
  /usr/bin/python3 /usr/share/lava-server/postinst.py --config --db >/dev/null
fi

step "cross build of library and programs (build-device)"
scripts/device-programs.sh "$device_out"
programs=$device_out/programs
emulator=$PWD/cmake/qemu-arm-run.sh

step "board from Debian packages (build-device/board)"
scripts/device-board.sh "$device_out/board"
mkdir -p "$out/board"
cp "$device_out/board/vmlinuz" "$out/board/vmlinuz"
# LAVA decompresses with gunzip, which wants the name to end in .gz.
cp "$device_out/board/initrd.img" "$out/board/initrd.cpio.gz"

step "the board's runner names cases as the collector reads them"
/usr/bin/python3 tests/lava/check.py names 2>/dev/null

step "LAVA instance on 127.0.0.1, $boards boards"
read -r http_port ws_port event_port < <(/usr/bin/python3 -c '
import socket
held = [socket.socket() for _ in range(3)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))')
chown lavaserver:lavaserver "$logs" "$ipc"
# The instance's own settings, over /etc/lava-server's: events wake the
# scheduler and the worker at once, instead of their 20 s rounds, and go
# through a socket of this run on the loopback address only.
export LAVA_YAML_SETTINGS_EVENT_NOTIFICATION=true
export LAVA_SETTINGS_INTERNAL_EVENT_SOCKET=ipc://$ipc/lava.events
export LAVA_SETTINGS_EVENT_SOCKET=tcp://127.0.0.1:$event_port
url=http://127.0.0.1:$http_port
worker=qzentest-worker
user=qzentest
prefix=qzboard-

QZ_LAVA_WORKER=$worker QZ_LAVA_BOARDS=$boards QZ_LAVA_PREFIX=$prefix QZ_LAVA_USER=$user \
  QZ_LAVA_SECRETS=$run/secrets lava-server manage shell -c "exec(open('$root/tests/lava/instance.py').read())"

lava-server manage lava-publisher --level INFO --log-file "$logs/publisher.log" \
  --host 127.0.0.1 --port "$ws_port" > "$logs/publisher.out" 2>&1 &
pids+=($!)
gunicorn3 lava_server.wsgi --bind "127.0.0.1:$http_port" -u lavaserver -g lavaserver \
  --worker-class eventlet --workers 2 --log-level info --log-file "$logs/gunicorn.log" \
  > "$logs/gunicorn.out" 2>&1 &
pids+=($!)
lava-server manage lava-scheduler --level DEBUG --log-file "$logs/scheduler.log" \
  --event-url "tcp://127.0.0.1:$event_port" > "$logs/scheduler.out" 2>&1 &
pids+=($!)

export XDG_CONFIG_HOME=$run/secrets
( umask 077
  printf 'default:\n  uri: %s/RPC2\n  username: %s\n  token: %s\n' \
    "$url" "$user" "$(cat "$run/secrets/user-token")" > "$run/secrets/lavacli.yaml" )
for n in $(seq 300); do
  lavacli system version >/dev/null 2>&1 && break
  [ "$n" = 300 ] && { echo "test-lava: the server did not answer on $url within 30 s" >&2; exit 1; }
  sleep 0.1
done
lava-worker --name "$worker" --url "$url" --ws-url "http://127.0.0.1:$ws_port/ws/" \
  --token-file "$run/secrets/worker-token" --worker-dir "$run/worker" --ping-interval 1 \
  --level DEBUG --log-file "$logs/worker.log" > "$logs/worker.out" 2>&1 &
pids+=($!)
for n in $(seq 300); do
  lavacli workers show "$worker" 2>/dev/null | grep -q 'state *: Online' && break
  [ "$n" = 300 ] && { echo "test-lava: the worker did not come online within 30 s" >&2; exit 1; }
  sleep 0.1
done
# A service that ended at its start (a log it may not write, a port taken)
# would leave the jobs queued until the collector gives up.
for pid in "${pids[@]}"; do
  kill -0 "$pid" 2>/dev/null || { echo "test-lava: a service (pid $pid) ended at its start; see $logs" >&2; exit 1; }
done
echo "test-lava: server $url, worker $worker online, boards ${prefix}01 to ${prefix}$(printf %02d "$boards")"

submit() { # folder: submits its jobs (jobs.txt), prints their ids
  local job id
  while read -r job; do
    id=$(lavacli jobs submit "$1/$job" 2>&1)
    # lavacli says a refused job on standard output, with exit value 0.
    case "$id" in ''|*[!0-9]*) echo "test-lava: $job was not taken: $id" >&2; return 1 ;; esac
    echo "$id"
  done < "$1/jobs.txt"
}
jobs_of() { # program folder args...: writes the jobs of a program into folder
  local program=$1 folder=$2
  shift 2
  lava/qzlava-jobs.py "$programs/$program" "$programs/$(cat "$device_out/arm/qzenTest.soname")" --out "$folder" \
    --list-with "$emulator" --kernel-url "file://$out/board/vmlinuz" \
    --ramdisk-url "file://$out/board/initrd.cpio.gz" "$@"
}

step "the example's suite, one job per menu"
jobs_of ringbuffer_test "$run/ringbuffer"
ids=$(submit "$run/ringbuffer")
echo "test-lava: jobs $(echo $ids)"
status=0
lava/qzlava-collect.py --wait 600 --junit "$run/ringbuffer.xml" $ids || status=$?
(cd "$run" && QZ_TELNET_PORT=0 LD_LIBRARY_PATH=$programs $emulator "$programs/ringbuffer_test" \
  -auto -junit "$run/ringbuffer-qemu-user.xml" > /dev/null)
/usr/bin/python3 tests/lava/check.py suite --collected "$run/ringbuffer.xml" \
  --expected "$run/ringbuffer-qemu-user.xml" --collect-status "$status" $ids

step "a failing, a crashing and a hanging program"
failing_ids=
for case in clean segv hang; do
  jobs_of qzCrashRun "$run/crash-$case" --args "$case" --timeout 5 --name "qzCrashRun $case"
  failing_ids="$failing_ids $(submit "$run/crash-$case")"
done
set -- $failing_ids
/usr/bin/python3 tests/lava/check.py failures --wait 600 --out "$run" \
  "clean=$1" "segv=$2" "hang=$3"

if [ -n "$figures" ]; then
  step "figures: the suite ($rounds times) through the scheduler on $figures boards"
  /usr/bin/python3 tests/lava/check.py figures --boards "$figures" --out "$run" \
    --instance "QZ_LAVA_WORKER=$worker QZ_LAVA_PREFIX=$prefix QZ_LAVA_USER=$user QZ_LAVA_SECRETS=$run/secrets" \
    --jobs "$run/ringbuffer" --rounds "$rounds"
fi
step ""
echo "test-lava: the stage took $(seconds_since "$stage_start") s"
echo "test-lava: passed"
