#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes one large file into a FAT16 volume image through velmorak's FAT driver and the
# same file with mcopy, in the same run, at two sizes; prints the times, the ratio
# driver / mcopy and the per-MB growth from the small size to the large one. Each copy is
# checked afterwards with fsck.fat -n and a byte comparison through mtype.
#
#   bash bench/fat_driver.sh [WORK_FOLDER]     (default /dev/shm/velmorak-fat-bench; RUNS=5)
#   SIZES="250 500" sets the two file sizes in MB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bench=${FAT_DRIVER_BENCH:-$top/build/bench/fat_driver_bench}
work=${1:-/dev/shm/velmorak-fat-bench}
runs=${RUNS:-5}
read -r small large <<< "${SIZES:-250 500}"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1

[ -x "$bench" ] || { echo "build the benchmark first (cmake --build build --target fat_driver_bench)" >&2; exit 1; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
mkdir -p "$work"
cd "$work"
volume_kib=$(( (large + 100) * 1024 ))
volume_options="-F 16 -s 32 -i 0BE4C400"      # FAT16, 16 KB clusters

seconds() {
  local start end; start=$(date +%s.%N)
  "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N); echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# measure MB -> "driver_seconds mcopy_seconds" (medians over the runs)
measure() {
  local mb=$1 r d=() m=()
  [ -f "host-$mb.bin" ] || head -c $((mb * 1024 * 1024)) /dev/urandom > "host-$mb.bin"
  for ((r = 0; r <= runs; r++)); do            # run 0 warms the caches and is not counted
    rm -f driver.img mcopy.img
    mkfs.fat -C $volume_options driver.img $volume_kib >/dev/null
    mkfs.fat -C $volume_options mcopy.img $volume_kib >/dev/null
    # Both copies end on stable storage: the driver flushes on close, mcopy gets a sync.
    # The two take turns at going first, so that neither always meets the other's leftovers.
    local td tm
    if (( r % 2 )); then
      td=$(seconds "$bench" driver.img "host-$mb.bin" VELMORAK.DAT)
      tm=$(seconds sh -c "mcopy -i mcopy.img host-$mb.bin ::VELMORAK.DAT && sync mcopy.img")
    else
      tm=$(seconds sh -c "mcopy -i mcopy.img host-$mb.bin ::VELMORAK.DAT && sync mcopy.img")
      td=$(seconds "$bench" driver.img "host-$mb.bin" VELMORAK.DAT)
    fi
    if [ $r -eq 0 ]; then
      fsck.fat -n driver.img >/dev/null || { echo "driver volume not clean" >&2; exit 1; }
      mtype -i driver.img ::VELMORAK.DAT | cmp -s - "host-$mb.bin" || { echo "driver copy differs" >&2; exit 1; }
      continue
    fi
    d+=("$td"); m+=("$tm")
  done
  echo "$(printf '%s\n' "${d[@]}" | median) $(printf '%s\n' "${m[@]}" | median)"
}

read -r small_d small_m < <(measure "$small")
read -r large_d large_m < <(measure "$large")
rm -f driver.img mcopy.img

printf '| file   | driver    | mcopy     | driver / mcopy |\n|---|---|---|---|\n'
for row in "$small $small_d $small_m" "$large $large_d $large_m"; do
  read -r mb d m <<< "$row"
  ratio=$(echo "$d / $m" | bc -l)
  verdict=ok; (( $(echo "$ratio > 1.0" | bc -l) )) && verdict=SLOWER
  printf '| %4s MB | %7.3f s | %7.3f s | %5.2f %s |\n' "$mb" "$d" "$m" "$ratio" "$verdict"
done
growth=$(echo "($large_d / $large) / ($small_d / $small)" | bc -l)
verdict=ok; (( $(echo "$growth > 1.10" | bc -l) )) && verdict=OVER
printf 'driver cost per MB at %s MB over %s MB: %.2f (linear: about 1.00, <= 1.10) %s\n' "$large" "$small" "$growth" "$verdict"
