# farm-instance.sh - the private board farm, sourced by scripts/farm.sh and
# scripts/test-lava.sh: a LAVA instance on this machine (PostgreSQL,
# lava-server's publisher, scheduler and gunicorn, N lava-workers, each with
# its own name and boards), the boards' images and the jobs' programs served
# over HTTP, everything on 127.0.0.1. What farm_start starts, farm_stop ends
# by its pid. While it runs, $farm_out/instance/farm.env says where it is,
# so that a farm.sh started meanwhile uses it instead of starting another.
# Before sourcing: scripts/stage-lib.sh (whose stage name prefixes the
# messages) and farm_root (the checkout). Needs root.

farm_out=$farm_root/build-lava
farm_dir=$farm_out/instance        # 0700: lavacli's config, tokens, farm.env
farm_env=$farm_dir/farm.env
farm_files=$farm_out/files         # served over HTTP: board/, jobs/
farm_lock=/run/lock/qzentest-test-lava.lock
# The ids of the jobs the farm's tools submitted, so that an instance's setup
# ends those an interrupted run left and nobody else's.
farm_ledger=/var/lib/qzentest/lava-submitted-jobs
farm_worker=qzentest-worker
farm_user=qzentest
farm_prefix=qzboard-
farm_pids=()                       # services started here, in start order
farm_started_pg=                   # the PostgreSQL cluster started here
farm_logs=
farm_ipc=

farm_say() { echo "$stage_label: $*"; }
farm_fail() { echo "$stage_label: $*" >&2; exit 1; }

# farm_running: true when a farm of this checkout runs (its farm.env names
# a live owner and the server answers); loads its settings.
farm_running() {
  [ -f "$farm_env" ] || return 1
  # shellcheck disable=SC1090
  . "$farm_env"
  kill -0 "$FARM_OWNER" 2>/dev/null || return 1
  export XDG_CONFIG_HOME=$farm_dir
  lavacli system version >/dev/null 2>&1
}

farm_packages() { # installs the farm's packages; starts PostgreSQL if it is down
  "$farm_root/scripts/deps.sh" device lava-db
  # lava-server makes its database when it is installed only if PostgreSQL
  # runs then; it is started first, and made afterwards if it is missing.
  local version name status
  read -r version name status < <(pg_lsclusters -h | awk '{print $1, $2, $4; exit}')
  [ -n "${version:-}" ] || farm_fail "PostgreSQL has no cluster (pg_createcluster)"
  if [ "$status" != online ]; then
    farm_say "starting PostgreSQL $version $name"
    pg_ctlcluster "$version" "$name" start
    farm_started_pg="$version $name"
  fi
  "$farm_root/scripts/deps.sh" lava
  if ! su postgres -c "psql -tAc \"SELECT 1 FROM pg_database WHERE datname='lavaserver'\"" | grep -q 1; then
    farm_say "making lava-server's database"
    /usr/bin/python3 /usr/share/lava-server/postinst.py --config --db >/dev/null
  fi
}

farm_board() { # device_out: builds the board of test-device, puts its images where they are served
  "$farm_root/scripts/device-board.sh" "$1/board"
  mkdir -p "$farm_files/board" "$farm_files/jobs"
  cp "$1/board/vmlinuz" "$farm_files/board/vmlinuz"
  # LAVA decompresses with gunzip, which wants the name to end in .gz.
  cp "$1/board/initrd.img" "$farm_files/board/initrd.cpio.gz"
}

farm_stop() { # status: ends what farm_start started (logs kept unless status is 0)
  local i
  rm -f "$farm_env"
  for ((i = ${#farm_pids[@]} - 1; i >= 0; i--)); do stop_pid "${farm_pids[i]}"; done
  farm_pids=()
  if [ -n "$farm_started_pg" ]; then
    farm_say "stopping PostgreSQL $farm_started_pg"
    pg_ctlcluster $farm_started_pg stop -m fast || true
    farm_started_pg=
  fi
  [ -n "$farm_ipc" ] && rm -rf "$farm_ipc"
  if [ -n "$farm_logs" ]; then
    if [ "${1:-1}" = 0 ]; then rm -rf "$farm_logs"; else echo "$stage_label: the farm's logs are in $farm_logs" >&2; fi
  fi
}

farm_wait() { # seconds what command...: waits until the command succeeds
  local limit=$1 what=$2 n
  shift 2
  for n in $(seq $((limit * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  farm_fail "$what within $limit s"
}

farm_instance() { # boards workers: readies devices, workers, user (tests/lava/instance.py)
  QZ_LAVA_WORKER=$farm_worker QZ_LAVA_WORKERS=$2 QZ_LAVA_BOARDS=$1 QZ_LAVA_PREFIX=$farm_prefix \
    QZ_LAVA_USER=$farm_user QZ_LAVA_SECRETS=$farm_dir QZ_LAVA_LEDGER=$farm_ledger \
    lava-server manage shell -c "exec(open('$farm_root/tests/lava/instance.py').read())"
}

farm_worker_name() { # n: the name of worker n
  echo "$farm_worker-$1"
}

farm_server() { # starts the server's HTTP side (gunicorn); farm_server_pid is its pid
  gunicorn3 lava_server.wsgi --bind "127.0.0.1:$farm_http_port" -u lavaserver -g lavaserver \
    --worker-class eventlet --workers 2 --log-level info --log-file "$farm_logs/gunicorn.log" \
    >> "$farm_logs/gunicorn.out" 2>&1 &
  farm_server_pid=$!
  farm_pids+=("$farm_server_pid")
}

farm_server_stop() { # stops the server's HTTP side, as a restart of the server does
  local pid kept=()
  # INT is gunicorn's quick shutdown (TERM waits for its workers' requests).
  kill -INT "$farm_server_pid" 2>/dev/null || true
  stop_pid "$farm_server_pid"
  for pid in "${farm_pids[@]}"; do [ "$pid" = "$farm_server_pid" ] || kept+=("$pid"); done
  farm_pids=("${kept[@]}")
}

# farm_start boards workers: starts the instance; the caller holds the lock
# and calls farm_stop however it ends.
farm_start() {
  local boards=$1 workers=$2 http_port ws_port event_port files_port url n name pid
  rm -rf "$farm_dir"
  mkdir -p "$farm_dir" "$farm_files/board" "$farm_files/jobs" "$(dirname "$farm_ledger")"
  chmod 700 "$farm_dir"
  touch "$farm_ledger"
  farm_ipc=$(mktemp -d /tmp/qzlava.XXXXXX)
  # The services' logs: the scheduler and gunicorn write them as lavaserver,
  # which may not pass through the folders above the checkout (a 0700
  # temporary folder, a home); kept when the caller fails.
  farm_logs=$(mktemp -d /tmp/qzlava-logs.XXXXXX)
  chmod 755 "$farm_logs"
  chown lavaserver:lavaserver "$farm_logs" "$farm_ipc"
  read -r http_port ws_port event_port files_port < <(/usr/bin/python3 -c '
import socket
held = [socket.socket() for _ in range(4)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))')
  # The instance's own settings, over /etc/lava-server's: events wake the
  # scheduler and the workers at once, instead of their 20 s rounds, and go
  # through a socket of this run on the loopback address only.
  export LAVA_YAML_SETTINGS_EVENT_NOTIFICATION=true
  export LAVA_SETTINGS_INTERNAL_EVENT_SOCKET=ipc://$farm_ipc/lava.events
  export LAVA_SETTINGS_EVENT_SOCKET=tcp://127.0.0.1:$event_port
  url=http://127.0.0.1:$http_port
  farm_instance "$boards" "$workers"

  lava-server manage lava-publisher --level INFO --log-file "$farm_logs/publisher.log" \
    --host 127.0.0.1 --port "$ws_port" > "$farm_logs/publisher.out" 2>&1 &
  farm_pids+=($!)
  farm_http_port=$http_port
  farm_server
  lava-server manage lava-scheduler --level DEBUG --log-file "$farm_logs/scheduler.log" \
    --event-url "tcp://127.0.0.1:$event_port" > "$farm_logs/scheduler.out" 2>&1 &
  farm_pids+=($!)
  # The boards' images and the jobs' programs, as a worker on another
  # machine would fetch them.
  /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$farm_files" "$files_port" \
    > "$farm_logs/files.log" 2>&1 &
  farm_pids+=($!)

  export XDG_CONFIG_HOME=$farm_dir
  ( umask 077
    printf 'default:\n  uri: %s/RPC2\n  username: %s\n  token: %s\n' \
      "$url" "$farm_user" "$(cat "$farm_dir/user-token")" > "$farm_dir/lavacli.yaml" )
  farm_wait 30 "the server did not answer on $url" lavacli system version
  for n in $(seq "$workers"); do
    name=$(farm_worker_name "$n")
    lava-worker --name "$name" --url "$url" --ws-url "http://127.0.0.1:$ws_port/ws/" \
      --token-file "$farm_dir/worker-token-$n" --worker-dir "$farm_out/worker-$n" --ping-interval 1 \
      --level DEBUG --log-file "$farm_logs/worker-$n.log" > "$farm_logs/worker-$n.out" 2>&1 &
    farm_pids+=($!)
  done
  for n in $(seq "$workers"); do
    name=$(farm_worker_name "$n")
    farm_wait 30 "the worker $name did not come online" \
      sh -c "lavacli workers show '$name' | grep -q 'state *: Online'"
  done
  farm_wait 10 "the boards' files did not answer on port $files_port" \
    /usr/bin/python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$files_port/board/vmlinuz', timeout=1)"
  # A service that ended at its start (a log it may not write, a port
  # taken) would leave the jobs queued until the collector gives up.
  for pid in "${farm_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || farm_fail "a service (pid $pid) ended at its start; see $farm_logs"
  done
  ( umask 077
    printf 'FARM_OWNER=%s\nFARM_URL=%s\nFARM_FILES_URL=%s\nFARM_BOARDS=%s\nFARM_WORKERS=%s\n' \
      "$$" "$url" "http://127.0.0.1:$files_port" "$boards" "$workers" > "$farm_env" )
  # shellcheck disable=SC1090
  . "$farm_env"
  farm_say "server $url, $workers workers ($(farm_worker_name 1)...), boards ${farm_prefix}01 to" \
    "${farm_prefix}$(printf %02d "$boards"), files $FARM_FILES_URL"
}

farm_submit() { # folder: submits its jobs (jobs.txt), prints their ids, adds them to the ledger
  local job id
  while read -r job; do
    id=$(lavacli jobs submit "$1/$job" 2>&1)
    # lavacli says a refused job on standard output, with exit value 0.
    case "$id" in ''|*[!0-9]*) echo "$stage_label: $job was not taken: $id" >&2; return 1 ;; esac
    echo "$id" >> "$farm_ledger"
    echo "$id"
  done < "$1/jobs.txt"
}
