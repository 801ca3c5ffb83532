# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by add-spdx.sh and check-spdx.sh: the source files that carry the licence line,
# and where it stands in each.
SPDX_ID="SPDX-License-Identifier: GPL-3.0-or-later"

# Every source file below the source folders, one a line: C++ (.cpp, .h), shell, Python
# and CMake files, and the top-level CMakeLists.txt.
spdx_files() {
  local root="$1"
  (cd "$root" && {
    find src tests fuzz bench scripts -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' \
      -o -name 'CMakeLists.txt' -o -name '*.cmake' \) 2>/dev/null
    [ -f CMakeLists.txt ] && echo CMakeLists.txt
  } | LC_ALL=C sort)
}

# The licence line of a file: a C++ comment, or a "#" comment for the others.
spdx_line() {
  case "$1" in
    *.cpp|*.h) echo "// $SPDX_ID" ;;
    *) echo "# $SPDX_ID" ;;
  esac
}

# The line number the licence line takes: 2 after a "#!" line, else 1.
spdx_line_number() {
  if [ "$(head -c 2 "$1")" = "#!" ]; then echo 2; else echo 1; fi
}

# True when the file holds its licence line in its place.
spdx_present() {
  [ "$(sed -n "$(spdx_line_number "$1")p" "$1")" = "$(spdx_line "$1")" ]
}
