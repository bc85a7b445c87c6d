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
# (code generators, scripts) from the host. The target side is, in this
# order: install prefixes of your own cross-built packages
# (-DCMAKE_FIND_ROOT_PATH=DIR;...), the cross sysroot, and Debian's multiarch
# packages of the target (dpkg --add-architecture armhf; apt-get install
# zlib1g-dev:armhf): their libraries and CMake packages in /usr/lib/<triple>,
# their headers in /usr/include/<triple> and /usr/include. Those folders are
# find roots of their own, so the host's libraries and packages (/usr/local,
# /usr/lib/x86_64-linux-gnu) stay out of reach.
set(QZ_CROSS_MULTIARCH_LIBDIR /usr/lib/${QZ_CROSS_TRIPLE})
set(QZ_CROSS_MULTIARCH_INCLUDEDIRS /usr/include/${QZ_CROSS_TRIPLE} /usr/include)
list(APPEND CMAKE_FIND_ROOT_PATH ${QZ_CROSS_SYSROOT} ${QZ_CROSS_MULTIARCH_LIBDIR} ${QZ_CROSS_MULTIARCH_INCLUDEDIRS})
list(APPEND CMAKE_LIBRARY_PATH ${QZ_CROSS_MULTIARCH_LIBDIR})
list(APPEND CMAKE_INCLUDE_PATH ${QZ_CROSS_MULTIARCH_INCLUDEDIRS})
list(APPEND CMAKE_PREFIX_PATH ${QZ_CROSS_MULTIARCH_LIBDIR}/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs run with the sysroot's loader and C library, whatever armhf
# libraries the machine has besides (qemu-arm-run.sh, beside this file).
# A copy of this file without the script gets the same library path, less
# the caller's LD_LIBRARY_PATH.
find_program(QZ_QEMU_ARM qemu-arm)
if(QZ_QEMU_ARM AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-run.sh)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-run.sh -L ${QZ_CROSS_SYSROOT})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QZ_QEMU_ARM} -L ${QZ_CROSS_SYSROOT} -E LD_LIBRARY_PATH=${QZ_CROSS_SYSROOT}/lib)
  endif()
endif()
