#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what `make deb`, the manual page checks and the screenshots need on a Debian
# machine: the Debian packaging tools, lintian, man and groff, Python's imaging library
# and the DejaVu fonts.
set -euo pipefail
exec bash "$(dirname "$0")/install-packages.sh" build-essential devscripts debhelper dpkg-dev fakeroot lintian \
  cmake pkg-config libncurses-dev man-db groff-base tmux python3 python3-pil fonts-dejavu-core dosfstools mtools "$@"
