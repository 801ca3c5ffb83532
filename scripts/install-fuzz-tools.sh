#!/usr/bin/env bash
# Installs what the fuzz targets need besides the ordinary build: Debian's clang with its
# sanitizer and libFuzzer runtime. As root it runs apt-get; otherwise it prints the one line
# to run and fails.
set -euo pipefail
packages=(clang libclang-rt-dev cmake make libncurses-dev dosfstools mtools "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
