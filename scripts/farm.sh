#!/usr/bin/env bash
# farm.sh - runs a test program built for the board on the private board
# farm (scripts/farm-instance.sh: LAVA on this machine, virtual boards of
# test-device, everything on 127.0.0.1), one job per menu, and exits as
# lava/qzlava-collect.py does: 0 when every menu passed, 1 when one did not,
# 2 when the farm could not answer. Uses the farm that runs (as
# scripts/test-lava.sh starts it) or starts one and stops what it started.
# Usage: farm.sh [--boards N] [--workers N] [--timeout S] [--test-timeout S]
#          [--args WORDS] [--name NAME] [--interactive SESSION] [--junit FILE]
#          [--out DIR] PROGRAM [LIBRARY...]
#   --boards, --workers  of a farm it starts (default 4 boards, 2 workers)
#   --timeout S          the program's -timeout for a unit (default 60)
#   --test-timeout S     LAVA's timeout of the test action (default 300)
#   --args, --name, --interactive: as lava/qzlava-jobs.py takes them
#   --junit FILE         the merged report (default OUT/results.xml)
#   --out DIR            the jobs and ids.txt (default under build-lava/files/jobs)
# Needs root. A program that is a script (#!) is listed on this machine, a
# program for the board through qemu-arm (cmake/qemu-arm-run.sh).
set -euo pipefail
farm_root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/stage-lib.sh
. "$farm_root/scripts/stage-lib.sh" farm
usage() {
  echo "usage: scripts/farm.sh [--boards N] [--workers N] [--timeout S] [--test-timeout S] [--args WORDS]" \
    "[--name NAME] [--interactive SESSION] [--junit FILE] [--out DIR] PROGRAM [LIBRARY...]" >&2
  exit 2
}
boards=4 workers=2 writer=() sized=
junit= out=
while [ $# -gt 0 ]; do
  case "$1:${2:-}" in
    --boards:[1-9]|--boards:[1-9][0-9]) boards=$2 sized=1 ;;
    --workers:[1-9]) workers=$2 sized=1 ;;
    --timeout:[1-9]*) writer+=(--timeout "$2") ;;
    --test-timeout:[1-9]*) writer+=(--test-timeout "$2") ;;
    --args:*|--name:?*) writer+=("$1" "$2") ;;
    --interactive:?*) writer+=(--interactive "$(realpath "$2")") ;;
    --junit:?*) junit=$(realpath -m "$2") ;;
    --out:?*) out=$(realpath -m "$2") ;;
    -*) usage ;;
    *) break ;;
  esac
  shift 2
done
[ $# -ge 1 ] || usage
program=$(realpath "$1")
shift
libraries=()
for library in "$@"; do libraries+=("$(realpath "$library")"); done
[ -f "$program" ] || { echo "farm: no program $program" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "farm: run as root (the farm installs and starts LAVA's services)" >&2; exit 2; }
# shellcheck source=scripts/farm-instance.sh
. "$farm_root/scripts/farm-instance.sh"

status=2
finish() {
  trap - EXIT
  farm_stop "$status"
  exit "$status"
}
if farm_running; then
  [ -z "$sized" ] || [ "$boards:$workers" = "$FARM_BOARDS:$FARM_WORKERS" ] ||
    farm_say "the running farm has $FARM_BOARDS boards and $FARM_WORKERS workers"
else
  exec 9> "$farm_lock"
  flock -n 9 || { echo "farm: another run holds $farm_lock" >&2; exit 2; }
  trap finish EXIT
  trap 'exit 130' INT TERM
  farm_packages
  farm_board "$farm_root/build-device"
  farm_start "$boards" "$workers"
fi

name=$(basename "$program")
[ -n "$out" ] || out=$farm_files/jobs/$name-$$
case "$out/" in
  "$farm_files"/*) files_url=$FARM_FILES_URL/${out#"$farm_files"/} ;;
  *) echo "farm: --out must lie in $farm_files, which the farm serves" >&2; status=2; exit 2 ;;
esac
[ -n "$junit" ] || junit=$out/results.xml
rm -rf "$out"
if head -c 2 "$program" | grep -q '^#!'; then list_with=""; else list_with=$farm_root/cmake/qemu-arm-run.sh; fi
list=(--list-with "$list_with")
for item in "${writer[@]}"; do [ "$item" = --interactive ] && list=(); done
"$farm_root/lava/qzlava-jobs.py" "$program" "${libraries[@]}" --out "$out" "${list[@]}" "${writer[@]}" \
  --kernel-url "$FARM_FILES_URL/board/vmlinuz" --ramdisk-url "$FARM_FILES_URL/board/initrd.cpio.gz" \
  --programs-url "$files_url/programs.tar"
ids=$(farm_submit "$out")
echo $ids > "$out/ids.txt"
farm_say "jobs $(echo $ids)"
status=0
"$farm_root/lava/qzlava-collect.py" --wait 900 --junit "$junit" $ids || status=$?
farm_say "results in $junit"
exit "$status"
