#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# install-deps.sh [program]: installs what a fresh Debian machine lacks to build and test
# velmorak; with `program`, only what the program itself needs to build (make run).
set -euo pipefail
program=(g++ cmake make pkg-config libncurses-dev libxxhash-dev libarchive-dev)
tests=(libgtest-dev googletest dosfstools mtools zstd xz-utils tmux fdisk clang clang-format
  syslinux syslinux-common qemu-system-x86)
if [ "${1:-}" = program ]; then
  exec bash "$(dirname "$0")/install-packages.sh" "${program[@]}"
fi
exec bash "$(dirname "$0")/install-packages.sh" "${program[@]}" "${tests[@]}" "$@"
