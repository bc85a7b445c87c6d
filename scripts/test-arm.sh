#!/usr/bin/env bash
# test-arm.sh - cross-builds the library, platform layer, examples, benchmark
# programs and test suite for 32-bit ARM Linux (build-arm) and runs the suite
# through ctest under qemu-arm; proves the library and examples build for the
# target with -fno-exceptions -fno-rtti and no warnings (build-arm-noexc);
# builds the examples against the installed package and runs the example test
# program as deployed on a device; checks what the library needs of the C++
# runtime.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage-lib.sh test-arm
scripts/deps.sh test arm
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain=$PWD/cmake/arm-linux-gnueabihf.cmake
emulator=$PWD/cmake/qemu-arm-run.sh
gtest_src=${QZ_GTEST_SOURCE_DIR:-/usr/src/googletest}
[ -f "$gtest_src/CMakeLists.txt" ] || { echo "test-arm: no GoogleTest sources in $gtest_src (Debian package googletest)" >&2; exit 1; }
command -v qemu-arm >/dev/null || { echo "test-arm: qemu-arm missing (Debian package qemu-user)" >&2; exit 1; }

echo "== test-arm: cross build (build-arm)"
cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZ_WERROR=ON -DQZ_GTEST_SOURCE_DIR="$gtest_src" -DQZ_BUILD_BENCH=ON >/dev/null
cmake --build build-arm -j "$jobs"

echo "== test-arm: suite under $(qemu-arm --version | head -n 1)"
# Target programs run with the cross sysroot's loader and libraries; the
# emulator comes from the toolchain file (CMAKE_CROSSCOMPILING_EMULATOR).
echo "test-arm: the telnet tests run too: loopback sockets work under qemu-user; none is skipped"
(cd build-arm && ctest --output-on-failure -j "$jobs" --timeout 300)
# The examples' menus were listed under qemu-arm after the build, one test each.
(cd build-arm && ctest -N -R '^ringbuffer[.]') | grep -q 'Total Tests: 3' \
  || { echo "test-arm: the ring buffer's menus are not ctest tests" >&2; exit 1; }

echo "== test-arm: library and examples with -fno-exceptions -fno-rtti (build-arm-noexc)"
cmake -S . -B build-arm-noexc -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_CXX_FLAGS="-fno-exceptions -fno-rtti" -DQZ_WERROR=ON \
  -DBUILD_TESTING=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build build-arm-noexc -j "$jobs"

echo "== test-arm: each example alone against the installed cross package (build-arm-stage)"
# As a user builds a program for the device: the toolchain file, the staged
# package as find root, and no rpath into the build tree.
stage=$PWD/build-arm-stage
rm -rf "$stage"
cmake --install build-arm --prefix "$stage/prefix" >/dev/null
for dir in examples/*/; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  name=$(basename "$dir")
  cmake -S "$dir" -B "$stage/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$stage/prefix" \
    -DCMAKE_SKIP_RPATH=ON -DCMAKE_CXX_FLAGS=-Werror -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$stage/$name" -j "$jobs" >/dev/null
  echo "example $name builds for the target against the installed package"
done

echo "== test-arm: a project of a user's own with the toolchain file (build-arm-stage/cross)"
# tests/cross finds the package and, where Debian's zlib1g-dev:armhf is
# installed, the target's zlib; its menus, one starting a thread, pass under
# the emulator with -timeout 30 (a watchdog thread).
need_zlib=OFF
[ -e /usr/lib/arm-linux-gnueabihf/libz.so ] && need_zlib=ON
cmake -S tests/cross -B "$stage/cross" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$stage/prefix" \
  -DCROSS_NEED_ZLIB=$need_zlib > "$stage/cross.log" || { cat "$stage/cross.log"; exit 1; }
grep 'cross_user:' "$stage/cross.log" || echo "zlib1g-dev:armhf not installed: no zlib menu"
cmake --build "$stage/cross" -j "$jobs" >/dev/null
(cd "$stage/cross" && ctest --output-on-failure --timeout 120)
menus=1
[ $need_zlib = ON ] && menus=2
(cd "$stage/cross" && ctest -N -V) | grep -c -- '-auto" "-run" ".*" "-timeout" "30"' | grep -qx $menus \
  || { echo "test-arm: the user's project has not $menus menus run with -timeout 30" >&2; exit 1; }

echo "== test-arm: the example test program deployed as on a device (build-arm-stage/device)"
# The README's steps: program and library in one folder, run there with
# -auto (and -html), results and report left in that folder.
device=$stage/device
mkdir -p "$device"
soname=$(library_soname build-arm)
cp "$stage/ringbuffer/ringbuffer_test" "$stage/prefix/lib/$soname" "$device/"
run_on_device() { # program arguments...
  (cd "$device" && QZ_TELNET_PORT=0 LD_LIBRARY_PATH=. "$emulator" "$@" < /dev/null)
}
run_on_device ./ringbuffer_test -auto > "$device/results.txt" \
  || { cat "$device/results.txt"; echo "test-arm: deployed ringbuffer_test -auto exited with $?" >&2; exit 1; }
run_on_device ./ringbuffer_test -auto -html > /dev/null \
  || { echo "test-arm: deployed ringbuffer_test -auto -html exited with $?" >&2; exit 1; }
run_on_device ./ringbuffer_test -auto -junit results.xml > /dev/null \
  || { echo "test-arm: deployed ringbuffer_test -auto -junit exited with $?" >&2; exit 1; }
[ -s "$device/results.txt" ] && [ -s "$device/UnitTestResults.html" ] && xmllint --noout "$device/results.xml" \
  || { echo "test-arm: the deployed program left no results, no report or no JUnit report" >&2; exit 1; }
echo "deployed ringbuffer_test passed: $(grep '^Unit test summary' "$device/results.txt")"

echo "== test-arm: C++ runtime needs of the target library"
scripts/footprint.sh --check build-arm build-arm-noexc
echo "test-arm: passed"
