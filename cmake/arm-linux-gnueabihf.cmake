# arm-linux-gnueabihf.cmake - CMake toolchain for 32-bit ARM Linux (hard float)
# with Debian's cross compiler g++-arm-linux-gnueabihf. When qemu-arm (Debian's
# qemu-user) is installed it becomes the emulator, so ctest, gtest discovery
# and add_test with target commands run target programs on the build host.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=<this file> [-DQZ_CROSS_SYSROOT=DIR] ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QZ_CROSS_TRIPLE arm-linux-gnueabihf CACHE STRING "Target triple; prefix of the cross tools")
# Debian's cross packages put the target's headers and libraries here.
set(QZ_CROSS_SYSROOT /usr/${QZ_CROSS_TRIPLE} CACHE PATH "Target libraries, and qemu-arm's -L prefix")

find_program(QZ_CROSS_CXX ${QZ_CROSS_TRIPLE}-g++)
find_program(QZ_CROSS_CC ${QZ_CROSS_TRIPLE}-gcc)
if(NOT QZ_CROSS_CXX)
  message(FATAL_ERROR "${QZ_CROSS_TRIPLE}-g++ not found (Debian package g++-${QZ_CROSS_TRIPLE})")
endif()
set(CMAKE_CXX_COMPILER ${QZ_CROSS_CXX})
if(QZ_CROSS_CC)
  set(CMAKE_C_COMPILER ${QZ_CROSS_CC})
endif()

# Libraries, headers and packages come from the target side only; programs
# (code generators, scripts) from the host. Add an install prefix of your own
# cross-built packages with -DCMAKE_FIND_ROOT_PATH=... or CMAKE_PREFIX_PATH
# under the sysroot.
list(APPEND CMAKE_FIND_ROOT_PATH ${QZ_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs run with the sysroot's loader and C library, whatever armhf
# libraries the machine has besides (qemu-arm-run.sh, beside this file).
find_program(QZ_QEMU_ARM qemu-arm)
if(QZ_QEMU_ARM AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-run.sh -L ${QZ_CROSS_SYSROOT})
endif()
