#!/usr/bin/env bash
# deps.sh - makes sure the Debian packages a stage needs are installed.
# Usage: deps.sh STAGE...  (package lists in scripts/deps/STAGE.txt)
# As root, missing packages are installed with apt-get; otherwise named.
# A package of another architecture (libc6:armhf) adds that architecture to
# dpkg first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
for stage in "$@"; do
  list="$here/deps/$stage.txt"
  [ -f "$list" ] || { echo "deps.sh: no package list for stage '$stage'" >&2; exit 2; }
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$list"
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "deps.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for pkg in "${missing[@]}"; do
    case "$pkg" in *:*) arch=${pkg##*:} ;; *) continue ;; esac
    if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      echo "deps.sh: dpkg --add-architecture $arch"
      dpkg --add-architecture "$arch"
    fi
  done
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "deps.sh: please install these Debian packages: ${missing[*]}" >&2
  exit 1
fi
