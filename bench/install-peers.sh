#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the peer tools the benchmark measures velmorak against.
set -euo pipefail
exec bash "$(dirname "$0")/../scripts/install-packages.sh" partclone dosfstools mtools time bc xxhash
