#!/usr/bin/env bash
# test-sanitize.sh - the whole suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (leak checks included) and run through ctest in
# build-asan, the hostile telnet client against its robustness program, then
# the examples run once each under valgrind memcheck from a plain build in
# build-valgrind. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test robust
jobs=$(nproc 2>/dev/null || echo 2)
werror=${WERROR:-OFF}

# Any sanitizer report fails the program that made it.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== test-sanitize: suite under address,undefined (build-asan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=address,undefined \
  -DQZ_WERROR="$werror" -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 300)
echo "== test-sanitize: hostile telnet client against the sanitized program"
QZ_HOSTILE_MEMORY_MB=64 scripts/test-hostile.sh build-asan

echo "== test-sanitize: examples under valgrind memcheck (build-valgrind)"
unset ASAN_OPTIONS UBSAN_OPTIONS
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DQZ_WERROR="$werror" \
  -DBUILD_TESTING=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build build-valgrind -j "$jobs"
vg() { # label input-file program args...
  local label=$1 input=$2 log; shift 2
  log=$work/$(echo "$label" | tr -c 'a-z0-9\n' '_')
  echo "-- valgrind: $label"
  (cd "$work" && QZ_TELNET_PORT=0 timeout 300 valgrind --quiet --error-exitcode=99 --leak-check=full \
      --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
      --track-fds=no "$@" < "$input" > "$log.out" 2> "$log.err") || {
    local rc=$?
    if [ $rc -eq 99 ] || [ $rc -eq 124 ] || [ $rc -gt 128 ]; then cat "$log.err"; echo "test-sanitize: $label: memcheck failed" >&2; exit 1; fi
  }
  if grep -q '^==[0-9]*==' "$log.err"; then cat "$log.err"; echo "test-sanitize: $label: memcheck report" >&2; exit 1; fi
}
here=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ring=build-valgrind/examples/ringbuffer/ringbuffer_test
cmdtool=build-valgrind/examples/cmdtool/cmdtool
printf '1\n1\n3\n0\n2\n3\n2\n0\n0\n' > "$work/menu.in"
printf 'help\nname 1 "left channel"\nmode 1 0042\nlevel 1 -6\ngain 1 .5\nshow\nshow 9\nbogus\nname 1 2 3 4 5 6 7 8 9 10 11\nexit\n' > "$work/cmdtool.in"
vg "menus demo, unattended with report" /dev/null "$here/$ring" -auto -html
vg "menus demo, choices typed" "$work/menu.in" "$here/$ring"
vg "command tool" "$work/cmdtool.in" "$here/$cmdtool"
echo "test-sanitize: passed"
