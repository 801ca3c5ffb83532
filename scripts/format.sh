#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# format.sh [ROOT]: lays out every C++ source as .clang-format says, in place
# (scripts/check-format.sh checks it).
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
. "$(dirname "$0")/format-files.sh"
find_clang_format
format_files "$root" | (cd "$root" && xargs -r -d '\n' "$CLANG_FORMAT" --style=file -i)
