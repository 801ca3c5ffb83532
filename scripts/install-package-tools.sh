#!/usr/bin/env bash
# Installs what `make deb`, the manual page checks and the screenshots need on a Debian
# machine: the Debian packaging tools, lintian, man and groff, Python's imaging library
# and the DejaVu fonts. As root it runs apt-get; otherwise it prints the one line to run.
set -euo pipefail
packages=(build-essential devscripts debhelper dpkg-dev fakeroot lintian cmake pkg-config
          libncurses-dev man-db groff-base tmux python3 python3-pil fonts-dejavu-core
          dosfstools mtools "$@")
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
