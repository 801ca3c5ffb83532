#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-layers.sh [ROOT]: fails when a file below src/ includes a header of a room above
# its own. The rooms from the bottom up (a room may include its own headers and those of
# the rooms before it; fat, host and console form the platform, console standing apart):
#   base     vocabulary types every room may use (Result)
#   fat      the FAT volume format and driver
#   host     what reaches Linux: devices, folder drives, the drive map, the command line
#   console  the screen model, the terminal and scripted back ends, keys, stop signals
#   drives   boot parameters, drive dialogue, image-file layer, transfer buffers
#   ui       what the operations show and wait on: screen toolkit, interrupt keys, clock
#            event, split window, closing lines
#   imagesums  VELMORAK.SUM, the checksums beside the images
#   sysimage, clusterimage   the two image subsystems, side by side
#   operations  the table of the six operations, used by the menu, the batch mode and the log
#   batch    the batch commands, which run the operations without the screen
#   frontend title, menu, help, date and clock line; main.cpp above all
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
declare -A allowed=(
  [base]="base"
  [fat]="base fat"
  [host]="base fat host"
  [console]="base console"
  [drives]="base fat host console drives"
  [ui]="base fat host console drives ui"
  [imagesums]="base fat host console drives imagesums"
  [sysimage]="base fat host console drives ui imagesums sysimage"
  [clusterimage]="base fat host console drives ui imagesums clusterimage"
  [operations]="base fat host console drives ui imagesums sysimage clusterimage operations"
  [batch]="base fat host console drives ui imagesums sysimage clusterimage operations batch"
  [frontend]="base fat host console drives ui imagesums sysimage clusterimage operations batch frontend"
)
status=0
while IFS= read -r file; do
  rel="${file#src/}"
  room="${rel%%/*}"
  [ "$room" = "$rel" ] && continue  # main.cpp
  if [ -z "${allowed[$room]+x}" ]; then
    echo "check-layers: $file is in room '$room', which has no place in the order" >&2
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
