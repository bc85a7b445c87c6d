#!/usr/bin/env bash
# run-install-test.sh - installs the built library into a scratch prefix and
# builds programs against it the two ways users do: find_package with the
# imported target (every example folder, standalone), and pkg-config.
# Usage: run-install-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1; build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for f in include/qzenTest/qzTestUnit.h include/qz/qzTypes.h lib/cmake/qzenTest/qzenTestConfig.cmake lib/pkgconfig/qzenTest.pc \
    include/qzenTest/qzTestLeaks.h lib/pkgconfig/qzenTest-leaks.pc; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$prefix"/lib/libqzenTest.so.* "$prefix"/lib/libqzenTestLeaks.so.* > /dev/null
# The helpers' headers beside the sources stay there.
for f in "$src"/platform/*.h "$src"/qzenTest/*.h; do
  [ -e "$f" ] || continue
  if [ -n "$(find "$prefix" -name "$(basename "$f")")" ]; then echo "installed a private header: $f"; exit 1; fi
done
# The library's own build options stay its own: users' __FILE__ is theirs.
if grep -rl 'prefix-map' "$prefix/lib/cmake" "$prefix/lib/pkgconfig"; then
  echo "the installed package imposes the library's -fmacro-prefix-map on its users"; exit 1
fi

# Each example builds alone against the package, with no further flags.
for dir in "$src"/examples/*/; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  name=$(basename "$dir")
  cmake -S "$dir" -B "$work/ex-$name" -DCMAKE_PREFIX_PATH="$prefix" > "$work/ex-$name.log" 2>&1 \
    || { cat "$work/ex-$name.log"; echo "example $name does not configure against the package"; exit 1; }
  cmake --build "$work/ex-$name" > "$work/ex-$name-build.log" 2>&1 \
    || { cat "$work/ex-$name-build.log"; echo "example $name does not build against the package"; exit 1; }
  echo "example $name builds against the installed package"
done

# The ring buffer's cases are ctest tests through the package's
# qzentest_discover_tests, one each, and its program lists, selects and reports.
ex=$work/ex-ringbuffer
(cd "$ex" && QZ_TELNET_PORT=0 ctest --output-on-failure > ctest.log 2>&1) || { cat "$ex/ctest.log"; echo "the example's discovered tests fail"; exit 1; }
grep -q '100% tests passed, 0 tests failed out of 7' "$ex/ctest.log" || { cat "$ex/ctest.log"; echo "not one test per case"; exit 1; }
grep -q 'ringbuffer.Wrap-around/blocks across the end' "$ex/ctest.log" || { cat "$ex/ctest.log"; echo "a test is not named Menu/case"; exit 1; }
printf '%s\n' Basics 'Basics/push and pop' 'Basics/empty and full' 'Basics/no storage' 'Basics/capacity table' \
  Stress 'Stress/10000 bytes through a small buffer' \
  Wrap-around 'Wrap-around/bytes across the end' 'Wrap-around/blocks across the end' > "$work/menus.txt"
"$ex/ringbuffer_test" -list | cmp - "$work/menus.txt" || { echo "-list differs"; exit 1; }
printf '%s\n' 'qzentest-menu: Basics' 'qzentest-case: push and pop' 'qzentest-case: empty and full' \
  'qzentest-case: no storage' 'qzentest-case: capacity table' \
  'qzentest-menu: Stress' 'qzentest-case: 10000 bytes through a small buffer' \
  'qzentest-menu: Wrap-around' 'qzentest-case: bytes across the end' 'qzentest-case: blocks across the end' \
  > "$work/marked.txt"
"$ex/ringbuffer_test" -list-tests | cmp - "$work/marked.txt" || { echo "-list-tests differs"; exit 1; }
(cd "$work" && QZ_TELNET_PORT=0 "$ex/ringbuffer_test" -run 'w*' -junit ringbuffer.xml > run.log) || { cat "$work/run.log"; echo "-run 'w*' -junit failed"; exit 1; }
xmllint --noout "$work/ringbuffer.xml"
[ "$(grep -c '<testsuite ' "$work/ringbuffer.xml")" = 1 ] && grep -q '<testsuite name="Wrap-around" tests="2" failures="0"' "$work/ringbuffer.xml" \
  || { cat "$work/ringbuffer.xml"; echo "the report of -run 'w*' is not the Wrap-around menu's"; exit 1; }
echo "the example's cases are ctest tests; -list, -list-tests, -run and -junit work from the installed package"

# A change of qzentest_discover_tests' settings alone, no source touched,
# lists the tests anew at the next build.
relist=$work/relist
mkdir "$relist"
cat > "$relist/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(relist LANGUAGES CXX)
find_package(qzenTest 4 REQUIRED)
enable_testing()
add_executable(relist $src/examples/ringbuffer/main.cpp $src/examples/ringbuffer/ringbuffer.cpp
  $src/examples/ringbuffer/ringbuffer_tests.cpp)
target_link_libraries(relist PRIVATE qzenTest::qzenTest)
qzentest_discover_tests(relist TEST_PREFIX "\${RELIST_PREFIX}.")
EOF
for name in first second; do
  { cmake -S "$relist" -B "$relist/build" -DCMAKE_PREFIX_PATH="$prefix" -DRELIST_PREFIX=$name \
      && cmake --build "$relist/build"; } > "$relist/build-$name.log" 2>&1 \
    || { cat "$relist/build-$name.log"; echo "the relisting project does not build"; exit 1; }
done
(cd "$relist/build" && ctest -N) > "$relist/tests.txt"
grep -q ' second[.]Basics/push and pop$' "$relist/tests.txt" && ! grep -q ' first[.]' "$relist/tests.txt" \
  || { cat "$relist/tests.txt"; echo "a new TEST_PREFIX did not list the tests anew"; exit 1; }
echo "a change of qzentest_discover_tests' settings lists the tests anew"

# pkg-config gives the flags for a plain compiler call; the run path is the
# README's, so the program starts without LD_LIBRARY_PATH.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
g++ -std=c++11 -Wall -Wextra -Werror -o "$work/consumer" "$src/tests/install/consumer.cpp" \
  $(pkg-config --cflags --libs qzenTest) -Wl,-rpath,"$(pkg-config --variable=libdir qzenTest)"
cd "$work"
printf 'add 2 3\nbogus\nsay "hello world"\n' > script.txt
env -u LD_LIBRARY_PATH QZ_TELNET_PORT=0 ./consumer script.txt < script.txt > out.txt 2> err.txt || {
  echo "consumer exited with $?"; cat out.txt err.txt; exit 1; }
printf '%s\n' "===> Starting tests for: 'installed'" "<=== Terminated 2 tests for: 'installed'" "" > want.txt
printf '>sum 5\n>Unknown command\n>said hello world\n>' >> want.txt
printf '>sum 5\n>Unknown command\n>said hello world\n>' >> want.txt
cmp want.txt out.txt || { echo "consumer output differs:"; cat -A out.txt; exit 1; }
echo "pkg-config consumer builds and runs"

# The leak checks, as users take them: the imported target qzenTest::Leaks
# and the pkg-config file qzenTest-leaks; the program's unit loses 24 bytes.
leaking=$work/leaking
mkdir "$leaking"
cat > "$leaking/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(leaking LANGUAGES CXX)
find_package(qzenTest 4 REQUIRED)
add_executable(leaking $src/tests/install/leaking.cpp)
target_link_libraries(leaking PRIVATE qzenTest::Leaks)
EOF
{ cmake -S "$leaking" -B "$leaking/build" -DCMAKE_PREFIX_PATH="$prefix" && cmake --build "$leaking/build"; } \
  > "$leaking/build.log" 2>&1 || { cat "$leaking/build.log"; echo "qzenTest::Leaks does not build a program"; exit 1; }
g++ -std=c++11 -Wall -Wextra -Werror -o "$leaking/by-pkg-config" "$src/tests/install/leaking.cpp" \
  $(pkg-config --cflags --libs qzenTest-leaks) -Wl,-rpath,"$(pkg-config --variable=libdir qzenTest-leaks)"
for program in "$leaking/build/leaking" "$leaking/by-pkg-config"; do
  status=0
  (cd "$leaking" && env -u LD_LIBRARY_PATH QZ_TELNET_PORT=0 "$program" > leak.txt 2>&1) || status=$?
  [ "$status" = 1 ] && grep -q "memory leak : 1 block, 24 bytes" "$leaking/leak.txt" \
    || { cat "$leaking/leak.txt"; echo "$program: exit value $status, not the one leak"; exit 1; }
done
echo "qzenTest::Leaks and qzenTest-leaks build programs whose leaks fail their unit"
