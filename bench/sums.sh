#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What VELMORAK.SUM costs: the cluster backup (key 4) taking its digests against the same
# backup without them, the cluster restore (key 6) with its verifying read of the whole
# image against the restore alone, a batch restore of both images that checks both whole
# before its first write against the same restore without the checks, and `verify`
# against xxh128sum of the same two files. "Without" runs use velmorak_without_sums, a program that
# the build makes for this benchmark only (bench/without_sums.cpp). Runs alternate; the
# ratio is the median of the runs.
#
#   bash bench/sums.sh [WORK_FOLDER]     (default /dev/shm/velmorak-bench; RUNS=5)
# It uses bench/run.sh's source.img in the same folder, or makes a volume of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bin=${VELMORAK:-$top/build/velmorak}
bare=${VELMORAK_WITHOUT_SUMS:-$(dirname "$bin")/bench/velmorak_without_sums}
work=${1:-/dev/shm/velmorak-bench}
runs=${RUNS:-5}
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1

[ -x "$bin" ] && [ -x "$bare" ] || { echo "build velmorak first (make)" >&2; exit 1; }
mkdir -p "$work/sums-images"
cd "$work"
fat16_16k="-F 16 -s 32 -i 0BE4C400"
volume_kib=1040000
if [ ! -f source.img ]; then
  echo "Preparing a source volume in $work ..."
  mkfs.fat -C $fat16_16k -n BENCH source.img $volume_kib >/dev/null
  for i in 1 2 3 4 5 6; do
    head -c $((100 * 1024 * 1024)) /dev/urandom > sums-fill.bin
    mcopy -i source.img sums-fill.bin "::FILL$i.BIN"
  done
  rm -f sums-fill.bin
fi
[ -f blank.img ] || mkfs.fat -C $fat16_16k -n BLANK blank.img $volume_kib >/dev/null

seconds() {  # seconds KEYS PROGRAM ARGS... : wall clock of one run (KEYS on standard input)
  local keys=$1 program=$2; shift 2
  local start end
  start=$(date +%s.%N)
  printf '%b' "$keys" | "$program" "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# pair NAME TARGET SETUP KEYS ARGS... : with sums against the program without them
pair() {
  local name=$1 target=$2 setup=$3 keys=$4; shift 4
  local with=() without=() ratios=() r a b
  for ((r = 0; r <= runs; r++)); do          # run 0 warms the cache and is not counted
    eval "$setup"; a=$(seconds "$keys" "$bin" "$@")
    eval "$setup"; b=$(seconds "$keys" "$bare" "$@")
    [ $r -eq 0 ] && continue
    with+=("$a"); without+=("$b"); ratios+=("$(echo "$a / $b" | bc -l)")
  done
  local med wmed womed verdict=ok
  med=$(printf '%s\n' "${ratios[@]}" | median)
  wmed=$(printf '%s\n' "${with[@]}" | median)
  womed=$(printf '%s\n' "${without[@]}" | median)
  [ "$target" != "-" ] && (( $(echo "$med > $target" | bc -l) )) && verdict=OVER
  [ "$target" = "-" ] && verdict="(shown)"
  printf '| %-34s | %7.3f s | %7.3f s | %5.3f | <= %-4s | %s |\n' "$name" "$wmed" "$womed" "$med" "$target" "$verdict"
}

echo '| row                                | with sums | without   | ratio | target | verdict |'
echo '|---|---|---|---|---|---|'
pair "backup: digests vs none" 1.05 "rm -f sums-images/VELMORAK.DAT sums-images/VELMORAK.SUM" \
  'x4CDx9' C=source.img D=sums-images
# One backup with its lines for the restores to verify.
printf 'x4CDx9' | "$bin" C=source.img D=sums-images >/dev/null 2>&1 || true
pair "restore: verifying read vs none" - "cp blank.img sums-target.img" 'x6DEN9' D=sums-images E=sums-target.img
rm -f sums-target.img

# A batch restore checks both images (their structure, checksums and pairing) before its
# first write, and each part checks its own image again before its own. Both images of
# one batch backup, with their lines.
rm -f sums-images/VELMORAK.*
"$bin" backup source.img sums-images >/dev/null 2>&1 || true
pair "batch restore: checks vs none" 1.3 "cp blank.img sums-target.img" '' restore sums-images sums-target.img
rm -f sums-target.img

# against NAME TARGET -- COMMAND... -- PEER...: velmorak's command against a peer's
against() {
  local name=$1 target=$2; shift 3
  local mine=() peer=() times_a=() times_b=() ratios=() r a b start
  while [ "$1" != "--" ]; do mine+=("$1"); shift; done
  shift
  peer=("$@")
  for ((r = 0; r <= runs; r++)); do
    start=$(date +%s.%N); "${mine[@]}" >/dev/null 2>&1 || true; a=$(echo "$(date +%s.%N) - $start" | bc -l)
    start=$(date +%s.%N); "${peer[@]}" >/dev/null 2>&1 || true; b=$(echo "$(date +%s.%N) - $start" | bc -l)
    [ $r -eq 0 ] && continue
    times_a+=("$a"); times_b+=("$b"); ratios+=("$(echo "$a / $b" | bc -l)")
  done
  local med amed bmed verdict=ok
  med=$(printf '%s\n' "${ratios[@]}" | median)
  amed=$(printf '%s\n' "${times_a[@]}" | median)
  bmed=$(printf '%s\n' "${times_b[@]}" | median)
  (( $(echo "$med > $target" | bc -l) )) && verdict=OVER
  printf '| %-34s | %7.3f s | %7.3f s | %5.3f | <= %-4s | %s |\n' "$name" "$amed" "$bmed" "$med" "$target" "$verdict"
}
if command -v xxh128sum >/dev/null; then
  against "verify vs xxh128sum (peer)" 1.0 -- "$bin" verify sums-images -- \
    xxh128sum sums-images/VELMORAK.SYS sums-images/VELMORAK.DAT
else
  echo "| verify vs xxh128sum (peer)         | (xxh128sum missing: bash bench/install-peers.sh) |"
fi
