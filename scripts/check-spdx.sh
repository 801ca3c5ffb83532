#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-spdx.sh [ROOT]: fails, naming them, when source files lack the licence line at
# their top (scripts/add-spdx.sh adds it).
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
. "$(dirname "$0")/spdx-files.sh"
missing=0
while IFS= read -r file; do
  if ! spdx_present "$root/$file"; then
    echo "check-spdx: $file lacks \"$(spdx_line "$file")\" at line $(spdx_line_number "$root/$file")" >&2
    missing=$((missing + 1))
  fi
done < <(spdx_files "$root")
if [ "$missing" -ne 0 ]; then
  echo "check-spdx: $missing files without the licence line; run scripts/add-spdx.sh" >&2
  exit 1
fi
echo "check-spdx: every source file carries the licence line"
