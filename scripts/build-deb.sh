#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of velmorak with dpkg-buildpackage from a copy of the working
# tree (so that the package build never cleans or writes inside the checkout), checks it
# with lintian, and puts the .deb into the folder given as $1 (default dist/).
# Usage: scripts/build-deb.sh [DIST]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-dist}
case "$dist" in /*) ;; *) dist="$root/$dist" ;; esac

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmorak-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/velmorak-$version"
mkdir -p "$src"

# The files git knows or would know (tracked and untracked, not ignored), as they are
# in the working tree now.
(cd "$root" && git ls-files -z --cached --others --exclude-standard \
  | xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh \
  | tar --null -T - -cf -) | tar -xf - -C "$src"

(cd "$src" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b --no-sign -j"$(nproc 2>/dev/null || echo 2)") \
  > "$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; echo "dpkg-buildpackage failed" >&2; exit 1; }

shopt -s nullglob
debs=("$work"/velmorak_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one velmorak .deb, found ${#debs[@]}" >&2; exit 1; }
mkdir -p "$dist"
rm -f "$dist"/velmorak_*.deb
cp "${debs[0]}" "$dist/"
deb="$dist/$(basename "${debs[0]}")"

# lintian: no error may remain; warnings are shown.
lintian_out=$(lintian --fail-on none --info "$deb" 2>&1 || true)
[ -n "$lintian_out" ] && printf '%s\n' "$lintian_out"
if printf '%s\n' "$lintian_out" | grep -q '^E: '; then
  echo "lintian reports errors in $deb" >&2
  exit 1
fi
echo "$deb"
