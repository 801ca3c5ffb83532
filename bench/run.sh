#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures velmorak's cluster operations beside the tools a user would otherwise pick, in
# one run, on a tmpfs, at the cluster sizes users have: a 32 MB FAT16 volume with 512-byte
# clusters, a 1.44 MB floppy, and 1 GB and 4 GB FAT16 volumes with 64 KB clusters. Prints one
# row per measurement with the median ratio velmorak / peer, its min and max, and velmorak's
# peak memory. The limit rows set velmorak beside bench/used_runs_copy, which moves exactly
# the used runs with copy_file_range and nothing else.
#
#   bash bench/run.sh [WORK_FOLDER]      (default /dev/shm/velmorak-bench; RUNS=5)
#   The 4 GB rows need about 11 GB free in WORK_FOLDER and are skipped, with a note, without.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bin=${VELMORAK:-$top/build/velmorak}
reference=${USED_RUNS_COPY:-$top/build/bench/used_runs_copy}
work=${1:-/dev/shm/velmorak-bench}
runs=${RUNS:-5}
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 XDG_DATA_HOME=$work/xdg

bash "$here/install-peers.sh" >/dev/null
[ -x "$bin" ] || { echo "build velmorak first (make)" >&2; exit 1; }
[ -x "$reference" ] || { echo "build the reference first (make, or cmake --build build --target used_runs_copy)" >&2; exit 1; }
mkdir -p "$work"
cd "$work"
peak_limit_kib=$((8 * 1024))

# Fills an image with files of pseudo-random sizes (16 KiB to $3 KiB) in nested folders
# until about $2 MB are used, deleting every third file of the first round so that the
# second round's files fill the holes fragmented.
fill_volume() {
  local image=$1 used_mb=$2 most_kib=$3 pool=$work/pool.bin
  [ -f "$pool" ] || head -c $((64 * 1024 * 1024)) /dev/urandom > "$pool"
  local first=$((used_mb * 3 / 4)) second=$((used_mb - used_mb * 3 / 4 * 2 / 3))
  local round
  for round in 1 2; do
    local budget=$(( round == 1 ? first : second )) made=0 i=0 tree=$work/tree$round
    rm -rf "$tree"; mkdir -p "$tree/R$round/A/B" "$tree/R$round/C"
    while [ $made -lt $((budget * 1024)) ]; do
      local kib=$(( (RANDOM * 7 + i * 131) % most_kib + 1 ))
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

# make_source IMAGE KIB "MKFS OPTIONS" USED_MB MOST_FILE_KIB: made once, kept between runs.
make_source() {
  local image=$1 kib=$2 options=$3 used_mb=$4 most=$5 stamp="$2 $3 $4 $5"
  if [ ! -f "$image" ] || [ "$(cat "$image.made" 2>/dev/null)" != "$stamp" ]; then
    rm -f "$image"
    # shellcheck disable=SC2086
    mkfs.fat -C $options -n BENCH "$image" "$kib" >/dev/null
    fill_volume "$image" "$used_mb" "$most"
    fsck.fat -n "$image" >/dev/null || { echo "$image is not clean" >&2; exit 1; }
    echo "$stamp" > "$image.made"
  fi
}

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
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

peak_all=0
# row NAME TARGET SETUP VELMORAK_KEYS VELMORAK_ARGS -- PEER...
row() {
  local name=$1 target=$2 setup=$3 keys=$4; shift 4
  local vargs=() peer=()
  while [ "$1" != "--" ]; do vargs+=("$1"); shift; done; shift
  peer=("$@")
  local ratios=() vmax=0 vt=() pt=() r
  for ((r = 0; r <= row_runs; r++)); do      # run 0 warms the cache and is not counted
    eval "$setup"; velmorak "$keys" "${vargs[@]}"
    eval "$setup"; measure p "${peer[@]}"
    [ $r -eq 0 ] && continue
    ratios+=("$(echo "$v_time / $p_time" | bc -l)"); vt+=("$v_time"); pt+=("$p_time")
    [ "$v_mem" -gt "$vmax" ] && vmax=$v_mem
  done
  [ "$vmax" -gt "$peak_all" ] && peak_all=$vmax
  local sorted med min max vmed pmed verdict=ok
  sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
  med=$(echo "$sorted" | median); min=$(echo "$sorted" | head -n 1); max=$(echo "$sorted" | tail -n 1)
  vmed=$(printf '%s\n' "${vt[@]}" | median); pmed=$(printf '%s\n' "${pt[@]}" | median)
  (( $(echo "$med > $target" | bc -l) )) && verdict=OVER
  (( vmax > peak_limit_kib )) && verdict="$verdict, memory OVER"
  printf '| %-40s | %7.3f s | %7.3f s | %5.2f (%4.2f-%4.2f) | <= %-4s | %5.1f MB | %s |\n' \
    "$name" "$vmed" "$pmed" "$med" "$min" "$max" "$target" "$(echo "$vmax / 1024" | bc -l)" "$verdict"
}

echo "Preparing volumes in $work ..."
make_source small.img 32000 "-F 16 -s 1 -i 0BE4C401" 23 160
make_source floppy.img 1440 "-i 0BE4C402" 1 60
make_source large.img 1040000 "-F 16 -s 128 -i 0BE4C403" 730 6000
[ -f blank-32.img ] || mkfs.fat -C -F 16 -i 0BE4C404 -n BACKUP blank-32.img 65536 >/dev/null
[ -f blank-large.img ] || mkfs.fat -C -F 16 -s 128 -i 0BE4C405 -n BLANK blank-large.img 1040000 >/dev/null
mkdir -p images
cp small.img small-copy.img

echo '| row                                      | velmorak  | peer      | ratio (min-max)   | target | peak mem | verdict |'
echo '|---|---|---|---|---|---|---|'
# The small rows take milliseconds, where a run's spread is as large as the differences
# measured: they are run at least 21 times, which costs a second or two.
row_runs=$(( runs * 4 > 21 ? runs * 4 : 21 ))

# A backup first: its VELMORAK.DAT is what the compare rows read, and a copy of it is the
# file the cp rows move. Backup is key 4 (SOURCE C, a volume; BACKUP D, a folder), each run
# without its output file, as the peers start.
velmorak 'x4CDx9' C=small.img D=images
cp images/VELMORAK.DAT small-dat.bin
row "32 MB, 512 B clusters: backup vs cp" 1.2 "rm -f images/VELMORAK.DAT copy.bin" 'x4CDx9' C=small.img D=images -- \
  cp small-dat.bin copy.bin
velmorak 'x4CDx9' C=small.img D=images
# Compare: key 5 against the source volume; the peer compares the whole volume with a copy.
row "32 MB: compare vs cmp of the volume" 1.0 ":" 'x5DCx9' D=images C=small.img -- cmp small.img small-copy.img
# Backup into a FAT16 volume drive; the peer mcopies a file as large as the image.
row "32 MB: backup into a FAT volume vs mcopy" 1.0 "cp blank-32.img backup.img" 'x4CFx9' C=small.img F=backup.img -- \
  mcopy -i backup.img small-dat.bin ::VELMORAK.DAT
# The floppy: the system area (key 1) and the clusters (key 4) in one run, beside cp.
row "1.44 MB floppy: keys 1 and 4 vs cp" 2.0 "rm -f images/VELMORAK.SYS images/VELMORAK.DAT copy.bin" \
  'x1CDx4CDx9' C=floppy.img D=images -- cp floppy.img copy.bin

row_runs=$runs
# large_rows LABEL IMAGE: backup vs cp of the same bytes and vs the reference.
large_rows() {
  local label=$1 image=$2
  rm -f images/VELMORAK.DAT
  velmorak 'x4CDx9' C="$image" D=images
  mv images/VELMORAK.DAT large-dat.bin
  row "$label, 64 KB clusters: backup vs cp" 1.0 "rm -f images/VELMORAK.DAT copy.bin" 'x4CDx9' C="$image" D=images -- \
    cp large-dat.bin copy.bin
  row "$label: backup vs used_runs_copy (limit)" 1.15 "rm -f images/VELMORAK.DAT copy.bin" 'x4CDx9' C="$image" D=images -- \
    "$reference" "$image" copy.bin
  rm -f copy.bin
}
large_rows "1 GB" large.img
# Restore: key 6 onto a copy of a blank volume; the peer restores its own image.
velmorak 'x4CDx9' C=large.img D=images
[ -f part.img ] || partclone.fat -c -s large.img -O part.img >/dev/null 2>&1 </dev/null
row "1 GB: restore vs partclone" 0.35 "cp blank-large.img target.img" 'x6DEN9' D=images E=target.img -- \
  partclone.restore -s part.img -O target.img
# The batch commands beside the scripted keys: the same operations, so the same time.
row "1 GB: batch backup vs key 4" 1.15 "rm -f images/VELMORAK.DAT" '' backup --clusters large.img images -- \
  sh -c "printf x4CDx9 | '$bin' C=large.img D=images"
row "1 GB: batch restore vs key 6" 1.15 "cp blank-large.img target.img" '' restore --clusters images target.img -- \
  sh -c "printf x6DEN9 | '$bin' D=images E=target.img"
rm -f target.img images/VELMORAK.DAT large-dat.bin

free_kib=$(df -k --output=avail "$work" | tail -n 1)
if [ "$free_kib" -ge $((11 * 1024 * 1024)) ] || [ -f huge.img ]; then
  row_runs=$(( runs < 3 ? runs : 3 ))
  make_source huge.img 4150000 "-F 16 -s 128 -i 0BE4C406" 3000 6000
  large_rows "4 GB" huge.img
  rm -f images/VELMORAK.DAT large-dat.bin
else
  echo "| 4 GB rows skipped: $work has $((free_kib / 1024 / 1024)) GB free, they need 11 GB | | | | | | |"
fi
printf 'peak memory of any operation: %.1f MB (<= 8 MB) %s\n' "$(echo "$peak_all / 1024" | bc -l)" \
  "$( (( peak_all > peak_limit_kib )) && echo OVER || echo ok)"
