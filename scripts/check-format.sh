#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-format.sh [ROOT]: fails, naming them, when C++ sources differ from the layout that
# .clang-format gives (scripts/format.sh applies it). Changes nothing.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
. "$(dirname "$0")/format-files.sh"
find_clang_format
differing=()
while IFS= read -r file; do
  if ! (cd "$root" && "$CLANG_FORMAT" --style=file --dry-run --Werror "$file" >/dev/null 2>&1); then
    differing+=("$file")
  fi
done < <(format_files "$root")
if [ ${#differing[@]} -ne 0 ]; then
  printf 'check-format: %s\n' "${differing[@]}" >&2
  echo "check-format: ${#differing[@]} files differ from .clang-format ($("$CLANG_FORMAT" --version));" \
    "run scripts/format.sh" >&2
  exit 1
fi
echo "check-format: every C++ source follows .clang-format"
