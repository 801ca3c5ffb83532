#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# add-spdx.sh [ROOT]: puts the licence line (SPDX-License-Identifier: GPL-3.0-or-later) at
# the top of every source file that lacks it: the first line, or the line after "#!".
# Running it again changes nothing.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
. "$(dirname "$0")/spdx-files.sh"
added=0
while IFS= read -r file; do
  path="$root/$file"
  spdx_present "$path" && continue
  line="$(spdx_line "$file")"
  tmp="$(mktemp)"
  if [ "$(spdx_line_number "$path")" = 2 ]; then
    { head -n 1 "$path"; echo "$line"; tail -n +2 "$path"; } > "$tmp"
  else
    { echo "$line"; cat "$path"; } > "$tmp"
  fi
  chmod --reference="$path" "$tmp"
  mv "$tmp" "$path"
  added=$((added + 1))
done < <(spdx_files "$root")
echo "add-spdx: licence line added to $added files"
