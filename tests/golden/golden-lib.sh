# golden-lib.sh - the comparisons every golden driver shares; sourced by the
# shell drivers, called by the others (programs/crash/run-crash.py).
# Callers set `failed=0` first and read it afterwards.

# compare GOLDEN ACTUAL LABEL: raw byte comparison; on a difference names the
# first differing byte and leaves GOLDEN.actual. Regenerates with
# QZ_GOLDEN_REGENERATE=1 instead.
compare() {
  golden_compare "$1" "$2" "$3" whole
}

# compare_prefix GOLDEN ACTUAL LABEL: the same for an output whose start
# alone is fixed, the rest being best effort: ACTUAL must begin with
# GOLDEN's bytes. Regenerating keeps the whole of ACTUAL.
compare_prefix() {
  golden_compare "$1" "$2" "$3" prefix
}

# golden_compare GOLDEN ACTUAL LABEL whole|prefix: what compare and
# compare_prefix do.
golden_compare() {
  if [ "${QZ_GOLDEN_REGENERATE:-0}" = 1 ]; then cp "$2" "$1"; return; fi
  local limit=()
  [ "$4" = prefix ] && limit=(-n "$(wc -c < "$1")")
  if cmp -s "${limit[@]}" "$1" "$2"; then rm -f "$1.actual"; return; fi
  cp "$2" "$1.actual"
  echo "$3 differs from $1 ($(cmp "${limit[@]}" "$1" "$2" 2>&1 | sed 's/^.*differ: //')); actual in $1.actual"
  failed=1
}

# compare_exit CASE_PATH STATUS: the exit value against CASE_PATH.exit
# (0 when there is none); regenerates that file likewise.
compare_exit() {
  local want=0
  [ -f "$1.exit" ] && want=$(tr -d ' \n' < "$1.exit")
  if [ "${QZ_GOLDEN_REGENERATE:-0}" = 1 ]; then
    if [ "$2" = 0 ]; then rm -f "$1.exit"; else echo "$2" > "$1.exit"; fi
  elif [ "$2" != "$want" ]; then
    echo "exit value $2, expected $want"; failed=1
  fi
}
