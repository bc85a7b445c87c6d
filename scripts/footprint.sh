#!/usr/bin/env bash
# footprint.sh - stripped size (file, text, data, bss) of libqzenTest.so for
# the host and for 32-bit ARM (armhf), built MinSizeRel with default flags and
# with -fno-exceptions -fno-rtti (build-footprint-*), and in the lean
# configuration (cmake/qzLean.cmake), and what each build needs
# of the C++ runtime.
# Fails when the library pulls in iostreams, locales, std::string or throwing.
# Usage: footprint.sh              build the four libraries, print the table
#        footprint.sh --readme     the same, and the table into README.md's Footprint
#        footprint.sh --check DIR...  only check libqzenTest.so in build DIRs
set -euo pipefail
cd "$(dirname "$0")/.."

# Parts of the C++ runtime a small embedded test library has no business
# needing, as demangled names of imported symbols.
heavy='std::(basic_)?(i|o|io)?(f|string)?stream|std::basic_(ios|streambuf|filebuf)|std::ios_base'
heavy+='|std::(cout|cin|cerr|clog|endl)|std::locale|basic_string|__cxa_throw|__cxa_allocate_exception'
heavy+='|std::__throw_|__dynamic_cast'

library_of() { # build dir -> the real shared object
  readlink -f "$1/libqzenTest.so"
}

# Prints the libraries and C++ runtime symbols one build needs; returns 1 when
# one of them is heavy.
check() { # build dir
  local lib imports cxx bad
  lib=$(library_of "$1")
  [ -f "$lib" ] || { echo "footprint: no libqzenTest.so in $1" >&2; return 1; }
  echo "-- $lib ($(readelf -h "$lib" | sed -n 's/^ *Machine: *//p'))"
  echo "   needs: $(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
  echo "   symbol versions: $(readelf -V "$lib" | sed -n 's/.*Name: \([^ ]*\).*/\1/p' | sort -uV | tr '\n' ' ')"
  # Undefined dynamic symbols with their version: GLIBCXX/CXXABI = libstdc++.
  imports=$(readelf --dyn-syms -W "$lib" | awk '$7 == "UND" && $8 != "" { print $8 }')
  cxx=$(printf '%s\n' "$imports" | grep -E '@(GLIBCXX|CXXABI)_' | sed 's/@.*//' | c++filt | sort -u || true)
  echo "   from libstdc++ ($(printf '%s' "$cxx" | grep -c . || true)):"
  printf '%s\n' "$cxx" | sed '/^$/d; s/^/     /'
  bad=$(printf '%s\n' "$imports" | sed 's/@.*//' | c++filt | grep -E "$heavy" || true)
  if [ -n "$bad" ]; then
    echo "footprint: $lib pulls in heavy C++ runtime parts:" >&2
    printf '%s\n' "$bad" | sed 's/^/  /' >&2
    return 1
  fi
}

if [ "${1:-}" = --check ]; then
  shift
  status=0
  for dir in "$@"; do check "$dir" || status=1; done
  exit $status
fi

readme=false
[ "${1:-}" = --readme ] && readme=true
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain=$PWD/cmake/arm-linux-gnueabihf.cmake
noexc="-fno-exceptions -fno-rtti"
lean=(-C "$PWD/cmake/qzLean.cmake")
build() { # dir extra-cxx-flags cmake-args...
  local dir=$1 flags=$2; shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_FLAGS="$flags" -DQZ_WERROR=ON \
    -DBUILD_TESTING=OFF -DQZ_BUILD_EXAMPLES=OFF -DQZ_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target qzenTest >/dev/null
}
row() { # machine flags build-dir tool-prefix -> one table row
  local copy
  copy=$(mktemp)
  "${4}strip" --strip-all -o "$copy" "$(library_of "$3")"
  echo "| $1 | $2 | $(stat -c %s "$copy") | $("${4}size" "$copy" | awk 'NR == 2 { print $1 " | " $2 " | " $3 }') |"
  rm -f "$copy"
}

build build-footprint-host ""
build build-footprint-host-noexc "$noexc"
build build-footprint-arm "" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
build build-footprint-arm-noexc "$noexc" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
build build-footprint-host-lean "" "${lean[@]}"
build build-footprint-arm-lean "" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${lean[@]}"

status=0
for dir in build-footprint-host build-footprint-host-noexc build-footprint-arm build-footprint-arm-noexc \
  build-footprint-host-lean build-footprint-arm-lean; do
  check "$dir" || status=1
done

# The tree measured: its commit, and whether sources differ from it.
tree=$(git rev-parse --short HEAD 2>/dev/null || echo "a tree outside git")
[ -n "$(git status --porcelain --untracked-files=no -- . ':!README.md' 2>/dev/null)" ] && tree+=" with changes"
table=$(
  echo "Stripped \`libqzenTest.so\`, MinSizeRel, in bytes, of $tree ($(uname -m): g++ $(g++ -dumpfullversion);" \
    "armhf: arm-linux-gnueabihf-g++ $(arm-linux-gnueabihf-g++ -dumpfullversion)):"
  echo
  echo "| machine | flags | file | text | data | bss |"
  echo "| --- | --- | ---: | ---: | ---: | ---: |"
  row "host ($(uname -m))" default build-footprint-host ""
  row "host ($(uname -m))" "$noexc" build-footprint-host-noexc ""
  row "target (armhf)" default build-footprint-arm arm-linux-gnueabihf-
  row "target (armhf)" "$noexc" build-footprint-arm-noexc arm-linux-gnueabihf-
  row "host ($(uname -m))" "lean (cmake/qzLean.cmake)" build-footprint-host-lean ""
  row "target (armhf)" "lean (cmake/qzLean.cmake)" build-footprint-arm-lean arm-linux-gnueabihf-
)
echo
echo "$table"
if $readme; then
  # The block from "Stripped" to the table's last row in the Footprint section.
  QZ_TABLE=$table python3 - README.md <<'EOF'
import os, re, sys
path = sys.argv[1]
text = open(path).read()
section = text.find("\n## Footprint\n")
block = re.compile(r"^Stripped `libqzenTest\.so`[^\n]*\n\n(\|[^\n]*\n)+", re.M)
found = block.search(text, section) if section >= 0 else None
if not found:
    sys.exit("footprint: README.md's Footprint section has no table to replace")
open(path, "w").write(text[:found.start()] + os.environ["QZ_TABLE"] + "\n" + text[found.end():])
EOF
  echo "footprint: README.md's Footprint table written"
fi
exit $status
