#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what a fresh Debian machine lacks to build and test velmorak.
set -euo pipefail
exec bash "$(dirname "$0")/install-packages.sh" g++ cmake make pkg-config libncurses-dev libxxhash-dev libarchive-dev libgtest-dev googletest \
  dosfstools mtools zstd xz-utils tmux fdisk clang clang-format syslinux syslinux-common qemu-system-x86 "$@"
