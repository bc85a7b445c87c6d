#!/bin/sh
# qemu-arm-run.sh - runs a 32-bit ARM Linux program under qemu-arm with the
# loader and the C library of one build, the cross sysroot's: its library
# folders come first on the program's library path, before the caller's
# LD_LIBRARY_PATH, run paths and the loader's own multiarch folders, where
# Debian's armhf packages (libc6:armhf) put a C library of another build.
# Usage: qemu-arm-run.sh [-L SYSROOT] PROGRAM [ARG...]
#        (SYSROOT defaults to /usr/arm-linux-gnueabihf; QZ_QEMU_ARM names qemu-arm)
sysroot=/usr/arm-linux-gnueabihf
if [ "$1" = -L ]; then
  [ $# -ge 2 ] || { echo "qemu-arm-run.sh: -L needs a folder" >&2; exit 2; }
  sysroot=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: qemu-arm-run.sh [-L SYSROOT] PROGRAM [ARG...]" >&2; exit 2; }
[ -d "$sysroot/lib" ] \
  || { echo "qemu-arm-run.sh: no target libraries in $sysroot/lib (Debian package libc6-armhf-cross)" >&2; exit 2; }
path=$sysroot/lib
[ -d "$sysroot/usr/lib" ] && path=$path:$sysroot/usr/lib
exec "${QZ_QEMU_ARM:-qemu-arm}" -L "$sysroot" -E "LD_LIBRARY_PATH=$path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"
