#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the staged names cost a backup: a batch backup of a 600 MB FAT16 volume into a folder
# that holds last night's pair, by this build against an earlier build of the program given
# as BASE (one that deleted the old pair and wrote the new one in its place). Runs
# alternate; the ratio is the median of the runs (target: at most 1.03).
#
#   bash bench/staged_backup.sh BASE [WORK_FOLDER]   (default /dev/shm/velmorak-bench; RUNS=5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bin=$(realpath "${VELMORAK:-$top/build/velmorak}")
base=$(realpath "${1:?an earlier velmorak to measure against}")
work=${2:-/dev/shm/velmorak-bench}
runs=${RUNS:-5}
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1

[ -x "$bin" ] && [ -x "$base" ] || { echo "build velmorak first (make)" >&2; exit 1; }
mkdir -p "$work/staged-new" "$work/staged-base"
cd "$work"
if [ ! -f staged-source.img ]; then
  echo "Preparing a 600 MB source volume in $work ..."
  mkfs.fat -C -F 16 -s 64 -i 0BE4C401 -n BENCH staged-source.img 614400 >/dev/null
  for i in 1 2 3 4 5; do
    head -c $((100 * 1024 * 1024)) /dev/urandom > staged-fill.bin
    mcopy -i staged-source.img staged-fill.bin "::FILL$i.BIN"
  done
  rm -f staged-fill.bin
fi

seconds() {  # seconds PROGRAM FOLDER : wall clock of one batch backup
  local start end
  start=$(date +%s.%N)
  "$1" backup -q staged-source.img "$2" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours=() theirs=() ratios=()
for ((r = 0; r <= runs; r++)); do  # run 0 makes last night's pairs and warms the cache
  a=$(seconds "$bin" staged-new)
  b=$(seconds "$base" staged-base)
  [ $r -eq 0 ] && continue
  ours+=("$a"); theirs+=("$b"); ratios+=("$(echo "$a / $b" | bc -l)")
done
med=$(printf '%s\n' "${ratios[@]}" | median)
verdict=ok
(( $(echo "$med > 1.03" | bc -l) )) && verdict=OVER
echo '| row                                      | staged    | in place  | ratio | target | verdict |'
echo '|---|---|---|---|---|---|'
printf '| %-40s | %7.3f s | %7.3f s | %5.3f | <= 1.03 | %s |\n' "600 MB: batch backup over last night's" \
  "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${theirs[@]}" | median)" "$med" "$verdict"
