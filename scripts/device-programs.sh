#!/usr/bin/env bash
# device-programs.sh - cross-builds the library and the test programs for the
# 32-bit ARM board, as a user builds them: the library installed into a
# prefix, examples/ringbuffer and the crash and signal programs of the suite built
# against that package (no rpath into a build tree). Incremental.
# Usage: device-programs.sh OUT   (OUT/arm: the library's build, OUT/prefix:
#        the package, OUT/programs: ringbuffer_test, qzCrashRun, qzSignalRun,
#        qzSupervisedRun and the library under its soname, OUT/arm/qzenTest.soname;
#        OUT/programs/leaks: the leak checks' programs)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage-lib.sh device-programs
out=$1
toolchain=$PWD/cmake/arm-linux-gnueabihf.cmake
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cmake -S . -B "$out/arm" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZ_WERROR=ON -DBUILD_TESTING=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$out/arm" -j "$jobs" >/dev/null
rm -rf "$out/prefix"
cmake --install "$out/arm" --prefix "$out/prefix" >/dev/null
cmake -S examples/ringbuffer -B "$out/ringbuffer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_FIND_ROOT_PATH="$out/prefix" -DCMAKE_SKIP_RPATH=ON -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$out/ringbuffer" -j "$jobs" >/dev/null
mkdir -p "$out/programs"
soname=$(library_soname "$out/arm")
cp "$out/ringbuffer/ringbuffer_test" "$out/prefix/lib/$soname" "$out/programs/"
# The suite's program that crashes (or hangs) on purpose.
arm-linux-gnueabihf-g++ -std=c++11 -Wall -Wextra -Werror -pthread -I"$out/prefix/include" \
  tests/programs/crash/qzCrashRun.cpp -L"$out/prefix/lib" -lqzenTest -o "$out/programs/qzCrashRun"
# And the one that signals end: from outside, and from a second thread.
arm-linux-gnueabihf-g++ -std=c++11 -Wall -Wextra -Werror -pthread -I"$out/prefix/include" \
  tests/programs/signals/qzSignalRun.cpp -L"$out/prefix/lib" -lqzenTest -o "$out/programs/qzSignalRun"
# And the one whose code does to its process what a supervised run outlives.
arm-linux-gnueabihf-g++ -std=c++11 -Wall -Wextra -Werror -pthread -I"$out/prefix/include" \
  tests/programs/supervised/qzSupervisedRun.cpp -L"$out/prefix/lib" -lqzenTest -o "$out/programs/qzSupervisedRun"
# The leak checks' program (tests/programs/leaks), as a user builds it:
# linked with the component through its pkg-config file, and built without
# it for a run with the component preloaded; with its shared library and
# the component beside it (OUT/programs/leaks).
# Made afresh: a component of an earlier version left there would be the
# one the board suite preloads.
leaks=$out/programs/leaks
rm -rf "$leaks"
mkdir -p "$leaks"
arm-linux-gnueabihf-g++ -std=c++11 -Wall -Wextra -Werror -fPIC -shared tests/programs/leaks/qzLeakLib.cpp \
  -o "$leaks/libqzLeakLib.so"
export PKG_CONFIG_LIBDIR=$out/prefix/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=
for program in qzLeakRun:qzenTest-leaks qzLeakRunPlain:qzenTest; do
  # shellcheck disable=SC2046 # pkg-config's flags are words
  arm-linux-gnueabihf-g++ -std=c++17 -Wall -Wextra -Werror -pthread tests/programs/leaks/qzLeakRun.cpp \
    $(pkg-config --cflags --libs "${program#*:}") -L"$leaks" -lqzLeakLib -o "$leaks/${program%%:*}"
done
cp "$out/prefix/lib/$(library_soname "$out/arm" qzenTestLeaks)" "$leaks/"
