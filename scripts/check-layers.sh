#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-layers.sh [ROOT]: fails when a file below src/ includes a header of a room above
# its own. The rooms from the bottom up (a room may include its own headers and those of
# the rooms before it; fat, host and console form the platform, console standing apart):
#   fat      the FAT volume format and driver
#   host     what reaches Linux: devices, folder drives, the drive map, the command line
#   console  the screen model, the terminal and scripted back ends, keys, stop signals
#   drives   boot parameters, drive dialogue, image-file layer, transfer buffers
#   ui       what the operations show and wait on: screen toolkit, interrupt keys, clock
#            event, split window, closing lines
#   sysimage, clusterimage   the two image subsystems (clusterimage may use sysimage's
#            pairing only through drives and ui)
#   frontend title, menu, help, date and clock line; main.cpp above all
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
declare -A allowed=(
  [fat]="fat"
  [host]="fat host"
  [console]="console"
  [drives]="fat host console drives"
  [ui]="fat host console drives ui"
  [imagesums]="fat host console drives imagesums"
  [sysimage]="fat host console drives ui imagesums sysimage"
  [clusterimage]="fat host console drives ui imagesums clusterimage"
  [batch]="fat host console drives ui imagesums sysimage clusterimage batch"
  [frontend]="fat host console drives ui imagesums sysimage clusterimage batch frontend"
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
