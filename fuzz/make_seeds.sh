#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz/make_seeds.sh [VELMORAK]: makes the seed corpus in fuzz/corpus/ from mkfs.fat
# volumes, and the images of the restore targets with the program itself (VELMORAK, by
# default build/velmorak) in scripted mode. The target volume is the one the fuzz targets
# make (fuzz/target_volume.h), so that the seed images pair with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
velmorak=${1:-$root/build/velmorak}
corpus=$root/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
rm -rf "$corpus"
mkdir -p "$corpus"/{boot_sector,fat_driver,cluster_image,system_image,sums_file}

# Volumes with long names, a folder, a deleted file and a file in two pieces.
mkfs.fat -C -F 12 -s 1 -i 1234ABCD "$work/small.img" 64 >/dev/null
head -c 3000 /dev/zero | tr '\0' 'a' > "$work/a.txt"
head -c 9000 /dev/zero | tr '\0' 'b' > "$work/b.txt"
mcopy -i "$work/small.img" "$work/a.txt" "::A Long File Name.txt"
mcopy -i "$work/small.img" "$work/b.txt" ::B.TXT
mcopy -i "$work/small.img" "$work/a.txt" ::GONE.TXT
mdel -i "$work/small.img" ::GONE.TXT
mmd -i "$work/small.img" ::SUB
mcopy -i "$work/small.img" "$work/a.txt" ::SUB/IN.TXT
mkfs.fat -C -F 12 -s 4 -r 64 -i 1234ABCD "$work/four.img" 128 >/dev/null
mcopy -i "$work/four.img" "$work/b.txt" ::ONE.BIN
mcopy -i "$work/four.img" "$work/a.txt" ::TWO.BIN
mdel -i "$work/four.img" ::ONE.BIN
mcopy -i "$work/four.img" "$work/b.txt" ::THREE.BIN
cp "$work/small.img" "$corpus/fat_driver/small-volume"
cp "$work/four.img" "$corpus/fat_driver/four-volume"
cp "$work/small.img" "$corpus/boot_sector/small-volume"
mkfs.fat -C -F 16 -s 4 -i 1234ABCD "$work/f16.img" 16384 >/dev/null
head -c 512 "$work/f16.img" > "$corpus/boot_sector/fat16-boot-sector"
mkfs.fat -C -f 2 -F 12 -i 1234ABCD "$work/floppy.img" 1440 >/dev/null
head -c 512 "$work/floppy.img" > "$corpus/boot_sector/floppy-boot-sector"

# The restore targets' volume, and its images.
mkfs.fat -C -F 12 -s 1 -i 1234ABCD "$work/target.img" 128 >/dev/null
head -c 40000 /dev/zero | tr '\0' 'v' > "$work/data.bin"
mcopy -i "$work/target.img" "$work/data.bin" ::DATA.BIN
mkdir "$work/images"
printf ' 1ED 4EDk9' | "$velmorak" "E=$work/target.img" "D=$work/images" >/dev/null
cp "$work/images/VELMORAK.SYS" "$corpus/system_image/target.sys"
cp "$work/images/VELMORAK.DAT" "$corpus/cluster_image/target.dat"
mcopy -i "$work/target.img" "$work/a.txt" ::MORE.TXT
mdel -i "$work/target.img" ::DATA.BIN
printf ' 1ED 4EDk9' | "$velmorak" "E=$work/target.img" "D=$work/images" >/dev/null
cp "$work/images/VELMORAK.SYS" "$corpus/system_image/changed.sys"
cp "$work/images/VELMORAK.DAT" "$corpus/cluster_image/changed.dat"

# Sums files: both images, one image, the most blocks a VELMORAK.DAT can have, and a
# version 2 file.
d1=0123456789abcdef0123456789abcdef
d2=fedcba9876543210fedcba9876543210
sums=$corpus/sums_file
printf 'VELMORAK-SUM 1\nVELMORAK.SYS 0 31744 %s\nVELMORAK.DAT 0 16777216 %s\nVELMORAK.DAT 16777216 1130496 %s\n' \
  "$d1" "$d2" "$d1" > "$sums/both"
printf 'VELMORAK-SUM 1\nVELMORAK.DAT 0 100 %s\n' "$d2" > "$sums/small-dat"
printf 'VELMORAK-SUM 1\nVELMORAK.DAT 0 64 %s\nVELMORAK.DAT 64 64 %s\nVELMORAK.DAT 128 5 %s\n' \
  "$d1" "$d2" "$d1" > "$sums/small-blocks"
{
  echo 'VELMORAK-SUM 1'
  for i in $(seq 0 255); do echo "VELMORAK.DAT $((i * 16777216)) 16777216 $d1"; done
  echo "VELMORAK.DAT 4294967296 1048576 $d2"
} > "$sums/largest-dat"
# Version 2: where each image came from, with unreadable source sectors.
id=9c3e0d5aa1b2c3d4e5f60718293a4b5c
printf 'VELMORAK-SUM 2\nBACKUP VELMORAK.SYS %s 2026-12-25T16:50:07Z 1234ABCD 8192 NO%%20NAME%%20%%20%%20%%20\nBACKUP VELMORAK.DAT %s 2026-12-25T16:50:07Z 1234ABCD 8192 NO%%20NAME%%20%%20%%20%%20\nUNREADABLE VELMORAK.DAT 4100 3\nUNREADABLE VELMORAK.DAT 5000 1\nVELMORAK.SYS 0 31744 %s\nVELMORAK.DAT 0 64 %s\nVELMORAK.DAT 64 5 %s\n' \
  "$id" "$id" "$d1" "$d2" "$d1" > "$sums/version-2"
du -sh "$corpus"
