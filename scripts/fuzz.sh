#!/usr/bin/env bash
# fuzz.sh - builds the libFuzzer targets of fuzz/ with clang++ (address and
# undefined sanitizers on) in build-fuzz and runs each for a bounded time from
# its committed seed corpus fuzz/corpus/<target>/. New inputs go to
# build-fuzz/corpus/, crashes to build-fuzz/artifacts/. Exits non-zero when
# a target finds a fault. FUZZ_SECONDS sets the time of each target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh robust
jobs=$(nproc 2>/dev/null || echo 2)
seconds=${FUZZ_SECONDS:-8}
out=build-fuzz
here=$(pwd)

cmake -S fuzz -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
total=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  target=$out/fuzz_$name
  [ -x "$target" ] || { echo "fuzz: no target for corpus $name" >&2; failed+=("$name"); continue; }
  mkdir -p "$out/corpus/$name" "$out/artifacts"
  echo "== fuzz: $name for ${seconds}s"
  # The work tree's own seeds are read, never written: new inputs go first.
  # Absolute paths: a target may change its working directory.
  if "$here/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$here/$out/artifacts/$name-" \
        "$here/$out/corpus/$name" "$here/$seeds" > "$out/$name.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")
    total=$((total + ${runs:-0}))
    echo "   ${runs:-0} inputs tried, $(ls "$out/corpus/$name" | wc -l) kept for coverage"
  else
    tail -n 60 "$out/$name.log"
    echo "fuzz: $name found a fault; reproduce with: $out/fuzz_$name $out/artifacts/$name-*" >&2
    failed+=("$name")
  fi
done
for target in "$out"/fuzz_*; do
  name=${target##*/fuzz_}
  [ -d "fuzz/corpus/$name" ] || { echo "fuzz: target $name has no seed corpus" >&2; failed+=("$name"); }
done
if [ ${#failed[@]} -ne 0 ]; then echo "fuzz: FAILED: ${failed[*]}" >&2; exit 1; fi
echo "fuzz: passed: $total inputs tried in all"
