#!/bin/sh
# qzentest-run.sh - runs a qzenTest program's menus on a board in LAVA's test
# shell and reports them as LAVA test cases. Each menu runs alone (-run with
# its exact title, -junit, -timeout) and becomes a test set named after it:
# the case of the menu itself (its measurement the exit value), a failed
# case that names a crash or a timeout, then one case per unit of the
# report. The test shell runs under set -e, so nothing here may fail: every
# exit value is caught, and the script always ends with 0; the verdict is in
# the cases. A hang that -timeout cannot end (before the menus start, or
# with SIGALRM blocked) is ended by the test action's timeout in the job.
#
# Settings (the test definition's params):
#   QZ_DIR      folder of the program and its library (default: this script's)
#   QZ_PROGRAM  the program's file name in QZ_DIR
#   QZ_MENUS    numbers of the menus to run, in -list-tests order, blank-separated
#               (default: all of them)
#   QZ_ARGS     plain words given to the program before its options
#   QZ_TIMEOUT  seconds a unit may run (the program's -timeout; default 60)
#
# Case names keep letters, digits, '.', '-' and '_', which LAVA accepts;
# every run of other characters becomes '_' ("basics / push and pop" is
# basics_push_and_pop). In the set of menu M: M (the menu), M.timeout,
# M.no-report, M.signal-SIGxxx are the menu's own; a unit whose name is one
# of these gets a leading '_', a repeated name a '.2', '.3'.

dir=${QZ_DIR:-$(cd "$(dirname "$0")" && pwd)}
program=$dir/${QZ_PROGRAM:?QZ_PROGRAM names the program}
timeout=${QZ_TIMEOUT:-60}
work=${TMPDIR:-/tmp}/qzentest.$$
mkdir -p "$work"

case_name() { # text: the LAVA case name
  printf '%s' "$1" | tr -c 'A-Za-z0-9._-' '_' | tr -s '_' | cut -c1-96
}

report() { # name result [measurement units]
  if [ $# -gt 2 ]; then
    lava-test-case "$1" --result "$2" --measurement "$3" --units "$4" || true
  else
    lava-test-case "$1" --result "$2" || true
  fi
}

# The units of a -junit report, one a line: pass|fail, a tab, the name with
# each entity a blank (it stands for a character case_name replaces anyway).
units_of() { # report file
  awk '
    function flush() { if (name != "") print (failed ? "fail" : "pass") "\t" name; name = "" }
    /<testcase / {
      flush()
      line = $0
      sub(/.*<testcase name="/, "", line); sub(/".*/, "", line)
      gsub(/&[#A-Za-z0-9]*;/, " ", line)
      name = line; failed = 0
      if ($0 ~ /\/>[ \t]*$/) flush()
      next
    }
    /<failure|<error/ { failed = 1; next }
    /<\/testcase>/ { flush() }
    END { flush() }
  ' "$1"
}

echo "qzentest: $program, menus: ${QZ_MENUS:-all}, -timeout $timeout"
list_status=0
# shellcheck disable=SC2086 # QZ_ARGS: words, as the job gives them
(cd "$work" && QZ_TELNET_PORT=0 LD_LIBRARY_PATH="$dir" "$program" $QZ_ARGS -list-tests) \
  > "$work/listing" 2> "$work/list.err" || list_status=$?
cat "$work/list.err"
# The menus are the lines with the listing's mark, as qzlava-jobs.py reads
# them: what the program prints itself is none. The mark may stand behind
# text printed without a line end.
awk -v mark='qzentest-menu: ' '
  (at = index($0, mark)) > 0 {
    title = substr($0, at + length(mark))
    if (title ~ /[^[:space:]]/) print title
  }
' "$work/listing" > "$work/menus"
if [ "$list_status" != 0 ]; then
  echo "qzentest: '$program -list-tests' ended with $list_status"
  report list fail "$list_status" exit-value
  rm -rf "$work"
  exit 0
fi
report list pass 0 exit-value
count=$(wc -l < "$work/menus")
numbers=${QZ_MENUS:-$(seq 1 "$count")}

for number in $numbers; do
  case "$number" in
    ''|*[!0-9]*) title= ;;
    *) title=$(sed -n "${number}p" "$work/menus") ;;
  esac
  if [ -z "$title" ]; then
    echo "qzentest: the program lists no menu $number (it lists $count)"
    report "menu-$number.missing" fail
    continue
  fi
  menu=$(case_name "$title")
  echo "qzentest: menu $number '$title'"
  lava-test-set start "$menu" || true

  status=0
  rm -f "$work/report.xml"
  # shellcheck disable=SC2086
  (cd "$work" && QZ_TELNET_PORT=0 LD_LIBRARY_PATH="$dir" "$program" $QZ_ARGS \
    -run "$title" -junit "$work/report.xml" -timeout "$timeout") || status=$?

  # The menu's own cases first, so that a unit of the same name steps aside.
  used=" $menu "
  if [ "$status" = 0 ]; then report "$menu" pass 0 exit-value; else report "$menu" fail "$status" exit-value; fi
  if [ "$status" = 142 ]; then
    echo "qzentest: '$title' timed out (a unit ran longer than $timeout s)"
    report "$menu.timeout" fail "$timeout" s
  elif [ "$status" -gt 128 ]; then
    signal=SIG$(kill -l "$((status - 128))" 2>/dev/null || echo "$((status - 128))")
    echo "qzentest: '$title' ended by $signal"
    report "$menu.signal-$signal" fail "$status" exit-value
  fi
  if [ ! -s "$work/report.xml" ]; then
    echo "qzentest: '$title' left no JUnit report"
    report "$menu.no-report" fail
  fi

  units_of "$work/report.xml" 2>/dev/null > "$work/units"
  while IFS="$(printf '\t')" read -r result unit; do
    name=$(case_name "$unit")
    case "$name" in
      "$menu"|"$menu.timeout"|"$menu.no-report"|"$menu.signal-"*) name=_$name ;;
    esac
    base=$name n=1
    while case "$used" in *" $name "*) true ;; *) false ;; esac; do
      n=$((n + 1)) name=$base.$n
    done
    used="$used$name "
    report "$name" "$result"
  done < "$work/units"
  lava-test-set stop || true
done
rm -rf "$work"
exit 0
