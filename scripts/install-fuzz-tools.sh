#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the fuzz targets need besides the ordinary build: Debian's clang with its
# sanitizer and libFuzzer runtime.
set -euo pipefail
exec bash "$(dirname "$0")/install-packages.sh" clang libclang-rt-dev cmake make libncurses-dev dosfstools mtools "$@"
