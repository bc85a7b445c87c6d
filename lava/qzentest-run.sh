#!/bin/sh
# qzentest-run.sh - runs a qzenTest program's menus on a board in LAVA's test
# shell and reports them as LAVA test cases. Each menu runs alone (-run with
# its exact title, -junit, -timeout) and becomes a test set named after it:
# the case of the menu itself (its measurement the exit value), a failed
# case that names a crash, a timeout or LAVA markers the program printed,
# then one case per unit of the report, and a count of the set's cases. The
# test shell runs under set -e, so nothing here may fail: every exit value
# is caught, and the script always ends with 0; the verdict is in the cases.
# A hang that -timeout cannot end (before the menus start, or with SIGALRM
# blocked) is ended by the test action's timeout in the job.
#
# Nothing the program prints can end the test shell or make a case: its
# output reaches the console through a filter that defuses LAVA's markers
# ("<LAVA_" becomes "<defused:LAVA_"), and the script's own end is proved by
# a case named after a token that it reads from its standard input (the job
# writer draws one per job), which the program never gets.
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
# M.no-report, M.signal-SIGxxx, M.forged-LAVA_xxx (a marker the program
# printed, defused) and M.cases (how many cases the script reported in the
# set before it) are the menu's own; a unit whose name is one of these gets
# a leading '_', a repeated name a '.2', '.3'. Outside the sets: list (the
# program's -list-tests) and, last, end.TOKEN.

dir=${QZ_DIR:-$(cd "$(dirname "$0")" && pwd)}
program=$dir/${QZ_PROGRAM:?QZ_PROGRAM names the program}
timeout=${QZ_TIMEOUT:-60}
work=${TMPDIR:-/tmp}/qzentest.$$
mkdir -p "$work"
# The token comes on standard input and stays in this shell: no program
# started from here has it in its environment or on its command line.
token=
read -r token || true
case "$token" in *[!A-Za-z0-9]*) token=bad ;; esac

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
# Copies standard input to the console with each "<LAVA_" made
# "<defused:LAVA_", so that no line of the program is a marker of LAVA's
# test shell; the names of the markers (LAVA_SIGNAL_TESTCASE, ...) go to
# the file once each. Every line is ended, so that nothing the program
# leaves unfinished joins what this script prints next.
defuse() { # file
  awk -v found="$1" '
    {
      line = $0; out = ""
      while ((at = index(line, "<LAVA_")) > 0) {
        rest = substr(line, at + 6)
        name = "LAVA_"
        if (match(rest, /^[A-Za-z0-9_]+/)) name = name substr(rest, 1, RLENGTH)
        if (!(name in seen)) { seen[name] = 1; print name >> found }
        out = out substr(line, 1, at - 1) "<defused:LAVA_"
        line = rest
      }
      print out line
      fflush()
    }'
}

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

forged() { # case-prefix file what: a failed case for each marker the program printed
  [ -s "$2" ] || return 0
  echo "qzentest: $3 printed LAVA's markers, defused: $(tr '\n' ' ' < "$2")"
  while read -r marker; do report "$1.forged-$marker" fail; done < "$2"
}

echo "qzentest: $program, menus: ${QZ_MENUS:-all}, -timeout $timeout"
list_status=0
# shellcheck disable=SC2086 # QZ_ARGS: words, as the job gives them
(cd "$work" && QZ_TELNET_PORT=0 LD_LIBRARY_PATH="$dir" "$program" $QZ_ARGS -list-tests < /dev/null) \
  > "$work/listing" 2> "$work/list.err" || list_status=$?
defuse "$work/list.forged" < "$work/list.err"
forged list "$work/list.forged" "the program's -list-tests"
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
  report "end.$token" pass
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
  echo "qzentest: menu $number '$title'" | defuse /dev/null
  lava-test-set start "$menu" || true

  rm -f "$work/report.xml" "$work/status" "$work/forged"
  # shellcheck disable=SC2086
  (cd "$work" && { QZ_TELNET_PORT=0 LD_LIBRARY_PATH="$dir" "$program" $QZ_ARGS \
    -run "$title" -junit "$work/report.xml" -timeout "$timeout" < /dev/null 2>&1
    echo $? > "$work/status"; }) | defuse "$work/forged"
  status=$(cat "$work/status" 2>/dev/null)
  case "$status" in ''|*[!0-9]*) status=255 ;; esac

  # The menu's own cases first, so that a unit of the same name steps aside.
  used=" $menu "
  reported=1
  if [ "$status" = 0 ]; then report "$menu" pass 0 exit-value; else report "$menu" fail "$status" exit-value; fi
  if [ "$status" = 142 ]; then
    echo "qzentest: menu $number timed out (a unit ran longer than $timeout s)"
    report "$menu.timeout" fail "$timeout" s
    reported=$((reported + 1))
  elif [ "$status" -gt 128 ]; then
    signal=SIG$(kill -l "$((status - 128))" 2>/dev/null || echo "$((status - 128))")
    echo "qzentest: menu $number ended by $signal"
    report "$menu.signal-$signal" fail "$status" exit-value
    reported=$((reported + 1))
  fi
  if [ ! -s "$work/report.xml" ]; then
    echo "qzentest: menu $number left no JUnit report"
    report "$menu.no-report" fail
    reported=$((reported + 1))
  fi
  if [ -s "$work/forged" ]; then
    forged "$menu" "$work/forged" "menu $number"
    reported=$((reported + $(wc -l < "$work/forged")))
  fi

  units_of "$work/report.xml" 2>/dev/null > "$work/units"
  while IFS="$(printf '\t')" read -r result unit; do
    name=$(case_name "$unit")
    case "$name" in
      "$menu"|"$menu.timeout"|"$menu.no-report"|"$menu.cases"|"$menu.signal-"*|"$menu.forged-"*) name=_$name ;;
    esac
    base=$name n=1
    while case "$used" in *" $name "*) true ;; *) false ;; esac; do
      n=$((n + 1)) name=$base.$n
    done
    used="$used$name "
    report "$name" "$result"
    reported=$((reported + 1))
  done < "$work/units"
  report "$menu.cases" pass "$reported" cases
  lava-test-set stop || true
done
rm -rf "$work"
report "end.$token" pass
exit 0
