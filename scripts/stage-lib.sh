# stage-lib.sh - the pieces the stage scripts share: named steps with their
# times, ending what a stage started by pid, and the library's file name
# as the build gives it. Sourced by bash with the stage's name, the prefix
# of every line it prints:  . scripts/stage-lib.sh test-device
# The stage's clock starts here.
stage_label=$1
stage_start=$(date +%s%N)
step_start=$stage_start
step_name=

seconds_since() { # start in ns: elapsed seconds with one decimal
  local tenths=$(( ($(date +%s%N) - $1) / 100000000 ))
  echo "$((tenths / 10)).$((tenths % 10))"
}

step() { # name: ends the running step with its time, starts the next ("" starts none)
  [ -n "$step_name" ] && echo "$stage_label: $step_name took $(seconds_since "$step_start") s"
  step_name=$1 step_start=$(date +%s%N)
  [ -n "$step_name" ] && echo "== $stage_label: $step_name"
  return 0
}

stage_done() { # ends the running step and prints the stage's whole time
  step ""
  echo "$stage_label: the stage took $(seconds_since "$stage_start") s"
}

descendants() { # pid: its children, grandchildren..., deepest first
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}

any_alive() { # pid...: true while one of them still runs
  local pid
  for pid; do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}

stop_pid() { # pid: TERM to it and its descendants, KILL to those left after 10 s
  local pid=$1 all n
  kill -0 "$pid" 2>/dev/null || return 0
  all="$(descendants "$pid") $pid"
  kill -TERM $all 2>/dev/null || true
  for n in $(seq 100); do
    any_alive $all || return 0
    sleep 0.1
  done
  kill -KILL $all 2>/dev/null || true
}

library_soname() { # build folder [target]: prints the soname of the library (libqzenTest.so.N, or the
  # target's, qzenTestLeaks) that the build wrote there
  local file=$1/${2:-qzenTest}.soname
  [ -s "$file" ] || { echo "$stage_label: no $file: build the library there first" >&2; return 1; }
  cat "$file"
}
