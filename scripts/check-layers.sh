#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-layers.sh [ROOT]: fails when a file below src/ includes a header of a room it does
# not see. The rooms and what each sees are in scripts/rooms.txt (the build gives each
# room's library only those headers, so such an include also fails to compile):
#   base     vocabulary types every room may use (Result)
#   fat      the FAT volume format and driver
#   host     what reaches Linux: devices, folder drives, the drive map, the command line
#   console  the screen model, the terminal and scripted back ends, keys, stop signals
#   drives   boot parameters, drive dialogue, image-file layer, transfer buffers
#   ui       what the operations show and wait on: screen toolkit, interrupt keys, clock
#            event, split window, closing lines
#   imagesums  VELMORAK.SUM, the checksums beside the images
#   sysimage, clusterimage   the two image subsystems, side by side
#   batch    the batch commands, which run the operations without the screen
#   frontend title, menu, help, date and clock line; main.cpp above all
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
rooms_file=scripts/rooms.txt
order=()
declare -A apart=()
while read -r kind words; do
  case "$kind" in
    order) read -r -a order <<<"$words" ;;
    apart) apart[${words%% *}]=" ${words#* } " ;;
  esac
done <"$rooms_file"
# A room sees itself and the rooms before it, less those it stands apart from.
declare -A allowed=()
before=""
for room in "${order[@]}"; do
  seen="$room"
  for lower in $before; do
    case "${apart[$room]:- }" in *" $lower "*) ;; *) seen="$seen $lower" ;; esac
  done
  allowed[$room]="$seen"
  before="$before $room"
done
status=0
while IFS= read -r file; do
  rel="${file#src/}"
  room="${rel%%/*}"
  [ "$room" = "$rel" ] && continue  # main.cpp
  if [ -z "${allowed[$room]+x}" ]; then
    echo "check-layers: $file is in room '$room', which has no place in $rooms_file" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    target="${included%%/*}"
    case " ${allowed[$room]} " in
      *" $target "*) ;;
      *) echo "check-layers: $file includes $included, above its room '$room'" >&2; status=1 ;;
    esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ "$status" = 0 ] && echo "check-layers: every include runs downward"
exit "$status"
