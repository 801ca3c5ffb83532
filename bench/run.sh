#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures velmorak's three cluster operations and its FAT driver beside the tools a user
# would otherwise pick, in one run, on a tmpfs. Prints one row per measurement with the
# median ratio velmorak / peer, its min and max, and velmorak's peak memory.
#
#   bash bench/run.sh [WORK_FOLDER]      (default /dev/shm/velmorak-bench; RUNS=5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bin=${VELMORAK:-$top/build/velmorak}
work=${1:-/dev/shm/velmorak-bench}
runs=${RUNS:-5}
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 XDG_DATA_HOME=$work/xdg

bash "$here/install-peers.sh"
[ -x "$bin" ] || { echo "build velmorak first (make)" >&2; exit 1; }
mkdir -p "$work"
cd "$work"

volume_kib=1040000          # FAT16 with 16 KB clusters: 65000 clusters, about 1 GB
fat16_16k="-F 16 -s 32 -i 0BE4C400"

# Fills an image with files of pseudo-random sizes in nested folders until about
# $2 MB are used, deleting every third file of the first round so that the second
# round's files fill the holes fragmented.
fill_volume() {
  local image=$1 used_mb=$2 pool=$work/pool.bin
  [ -f "$pool" ] || head -c $((64 * 1024 * 1024)) /dev/urandom > "$pool"
  local first=$((used_mb * 3 / 4)) second=$((used_mb - used_mb * 3 / 4 * 2 / 3))
  local round
  for round in 1 2; do
    local budget=$(( round == 1 ? first : second )) made=0 i=0 tree=$work/tree$round
    rm -rf "$tree"; mkdir -p "$tree/R$round/A/B" "$tree/R$round/C"
    while [ $made -lt $((budget * 1024)) ]; do
      local kib=$(( (RANDOM * 7 + i * 131) % 6000 + 16 ))
      local dir=$tree/R$round; case $((i % 3)) in 1) dir=$dir/A/B;; 2) dir=$dir/C;; esac
      dd if="$pool" of="$dir/F$i.BIN" bs=1024 count=$kib skip=$(( (i * 37) % 4096 )) status=none
      made=$((made + kib)); i=$((i + 1))
    done
    mcopy -s -i "$image" "$tree/R$round" ::
    if [ $round -eq 1 ]; then
      local n; for ((n = 0; n < i; n += 3)); do
        local d=R1; case $((n % 3)) in 1) d=R1/A/B;; 2) d=R1/C;; esac
        mdel -i "$image" "::$d/F$n.BIN" 2>/dev/null || true
      done
    fi
    rm -rf "$tree"
  done
}

make_source() {
  local image=$1 used_mb=$2
  if [ ! -f "$image" ] || [ "$(cat "$image.used" 2>/dev/null)" != "$used_mb" ]; then
    rm -f "$image"
    mkfs.fat -C $fat16_16k -n BENCH "$image" $volume_kib >/dev/null
    fill_volume "$image" "$used_mb"
    echo "$used_mb" > "$image.used"
  fi
}

echo "Preparing volumes in $work ..."
make_source source.img 730
make_source scale-small.img 250
make_source scale-large.img 940
[ -f blank.img ] || mkfs.fat -C $fat16_16k -n BLANK blank.img $volume_kib >/dev/null
[ -f blank-backup.img ] || mkfs.fat -C $fat16_16k -n BACKUP blank-backup.img $volume_kib >/dev/null
cp source.img source-copy.img
mkdir -p images scale-images
fsck.fat -n source.img >/dev/null || { echo "source volume is not clean" >&2; exit 1; }

# Time of one command in seconds (wall clock) and its peak memory in KiB.
measure() {  # measure OUT_VAR_PREFIX command...
  local prefix=$1; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/mem.txt" "$@" >/dev/null 2>&1 </dev/null || true
  end=$(date +%s.%N)
  printf -v "${prefix}_time" '%s' "$(echo "$end - $start" | bc -l)"
  printf -v "${prefix}_mem" '%s' "$(tail -n 1 "$work/mem.txt")"
}
velmorak() {  # velmorak KEYS ARGS...
  local keys=$1; shift
  local start end
  start=$(date +%s.%N)
  printf '%b' "$keys" | /usr/bin/time -f '%M' -o "$work/mem.txt" "$bin" "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  v_time=$(echo "$end - $start" | bc -l)
  v_mem=$(tail -n 1 "$work/mem.txt")
}

results=()
# row NAME TARGET SETUP VELMORAK_KEYS VELMORAK_ARGS -- PEER...
row() {
  local name=$1 target=$2 setup=$3 keys=$4; shift 4
  local vargs=() peer=()
  while [ "$1" != "--" ]; do vargs+=("$1"); shift; done; shift
  peer=("$@")
  local ratios=() vmax=0 vt=() pt=() r
  for ((r = 0; r <= runs; r++)); do          # run 0 warms the cache and is not counted
    eval "$setup"; velmorak "$keys" "${vargs[@]}"
    eval "$setup"; measure p "${peer[@]}"
    [ $r -eq 0 ] && continue
    ratios+=("$(echo "$v_time / $p_time" | bc -l)"); vt+=("$v_time"); pt+=("$p_time")
    [ "$v_mem" -gt "$vmax" ] && vmax=$v_mem
  done
  local sorted med min max
  sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
  med=$(echo "$sorted" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  min=$(echo "$sorted" | head -n 1); max=$(echo "$sorted" | tail -n 1)
  local vmed pmed
  vmed=$(printf '%s\n' "${vt[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  pmed=$(printf '%s\n' "${pt[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  local verdict=ok
  (( $(echo "$med > $target" | bc -l) )) && verdict=OVER
  (( vmax > 64 * 1024 )) && verdict="$verdict, memory OVER"
  results+=("$(printf '| %-28s | %7.3f s | %7.3f s | %5.2f (%4.2f-%4.2f) | <= %-4s | %5.1f MB | %s |' \
    "$name" "$vmed" "$pmed" "$med" "$min" "$max" "$target" "$(echo "$vmax / 1024" | bc -l)" "$verdict")")
  printf '%s\n' "${results[-1]}"
}

header='| row                          | velmorak  | peer      | ratio (min-max)   | target | peak mem | verdict |'
echo "$header"
echo '|---|---|---|---|---|---|---|'

# One backup first: its VELMORAK.DAT is what the restore and compare rows read, and a copy of
# it is the file the peers of the limit rows move.
velmorak 'x4CDx9' C=source.img D=images
cp images/VELMORAK.DAT same-size.bin

# Backup: key 4, SOURCE C (the volume), BACKUP D (a folder). The peer clones to an image
# file. Every run starts without its output file, as the peers do.
row "backup vs partclone" 0.35 "rm -f images/VELMORAK.DAT part.img" 'x4CDx9' C=source.img D=images -- \
  partclone.fat -c -s source.img -O part.img
row "backup vs cp (limit)" 1.5 "rm -f images/VELMORAK.DAT copy.bin" 'x4CDx9' C=source.img D=images -- \
  cp same-size.bin copy.bin
velmorak 'x4CDx9' C=source.img D=images
# Restore: key 6 onto a copy of a blank formatted volume; the peer restores its image.
[ -f part.img ] || partclone.fat -c -s source.img -O part.img >/dev/null 2>&1 </dev/null
row "restore vs partclone" 0.35 "cp blank.img target.img" 'x6DEN9' D=images E=target.img -- \
  partclone.restore -s part.img -O target.img
# Compare: key 5 against the source volume; the peer compares the volume with its copy.
row "compare vs cmp" 2.0 ":" 'x5DCx9' D=images C=source.img -- cmp source.img source-copy.img
# The batch commands beside the scripted keys: the same operations, so the same time.
row "batch backup vs key 4" 1.15 "rm -f images/VELMORAK.DAT" '' backup --clusters source.img images -- \
  sh -c "printf x4CDx9 | '$bin' C=source.img D=images"
row "batch restore vs key 6" 1.15 "cp blank.img target.img" '' restore --clusters images target.img -- \
  sh -c "printf x6DEN9 | '$bin' D=images E=target.img"
# Backup into a FAT16 volume drive; the peer mcopies a file as large as the image.
row "backup into volume vs mcopy" 1.0 "cp blank-backup.img backup.img" 'x4CFx9' C=source.img F=backup.img -- \
  mcopy -i backup.img same-size.bin ::VELMORAK.DAT

# Scaling: backup time per used MB at about 250 MB and about 1 GB used.
scale_time() {  # scale_time IMAGE -> median seconds per used MB
  local image=$1 times=() r
  for ((r = 0; r <= runs; r++)); do
    rm -f scale-images/VELMORAK.DAT
    velmorak 'x4CDx9' C="$image" D=scale-images
    [ $r -gt 0 ] && times+=("$v_time")
  done
  local used; used=$(( $(stat -c %s scale-images/VELMORAK.DAT) / 1048576 ))
  local med; med=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$med $used"
}
read -r small_t small_mb < <(scale_time scale-small.img)
read -r large_t large_mb < <(scale_time scale-large.img)
growth=$(echo "($large_t / $large_mb) / ($small_t / $small_mb)" | bc -l)
verdict=ok; (( $(echo "$growth > 1.10" | bc -l) )) && verdict=OVER
printf '| %-28s | %s MB %.3f s, %s MB %.3f s: per-MB growth %.2f (<= 1.10) | %s |\n' \
  "backup scaling" "$small_mb" "$small_t" "$large_mb" "$large_t" "$growth" "$verdict"
