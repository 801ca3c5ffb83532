# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by check-format.sh and format.sh: the C++ sources that .clang-format governs, one
# a line, and the clang-format to use.

# The tracked .cpp and .h files below src/, tests/, fuzz/ and bench/; outside a git work
# tree (an unpacked source archive), every such file found there.
format_files() {
  local root="$1"
  (cd "$root" && {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h'
    else
      find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null
    fi
  } | LC_ALL=C sort)
}

# clang-format, or CLANG_FORMAT when set; fails with the package to install when missing.
# Another major version than Debian's (14) may lay some lines out differently.
find_clang_format() {
  CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
  if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
    echo "$CLANG_FORMAT not found: install the clang-format package (scripts/install-deps.sh)" >&2
    return 1
  fi
}
