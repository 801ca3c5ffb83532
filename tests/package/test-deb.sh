#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks the velmorak Debian package into a temporary root with dpkg -x and checks what
# a user gets from it: the installed program runs (--version gives the package's
# version, --help exits 0 with the usage line first, a scripted run on the demo drives
# ends with key 9 and status 0), the installed manual page renders without warnings, and
# the bash completion lies where bash-completion looks for it and completes the operations.
# Usage: tests/package/test-deb.sh [DIST | PACKAGE.deb]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
where=${1:-$root/dist}
if [ -d "$where" ]; then
  shopt -s nullglob
  debs=("$where"/velmorak_*.deb)
  [ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one velmorak .deb in $where, found ${#debs[@]}" >&2; exit 1; }
  deb=${debs[0]}
else
  deb=$where
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmorak-debtest.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

dpkg -x "$deb" "$tmp/root"
program="$tmp/root/usr/bin/velmorak"
[ -x "$program" ] || { echo "FAIL: the package holds no executable usr/bin/velmorak" >&2; exit 1; }

expected_version=$(dpkg-deb -f "$deb" Version)
version_output=$("$program" --version) || fail "velmorak --version exits $?"
[ "$version_output" = "velmorak $expected_version" ] \
  || fail "velmorak --version says \"$version_output\", the package is $expected_version"

help_output=$("$program" --help) || fail "velmorak --help exits $?"
case "$help_output" in
  "Usage: velmorak "*) ;;
  *) fail "velmorak --help does not begin with its usage line" ;;
esac

set +e
"$program" Q=no-such-path >/dev/null 2>"$tmp/stderr"
status=$?
set -e
[ "$status" -eq 2 ] || fail "a bad drive mapping exits $status, not 2"
[ "$(wc -l < "$tmp/stderr")" -eq 1 ] || fail "a bad drive mapping writes $(wc -l < "$tmp/stderr") lines to standard error, not 1"

# The title screen takes a key, the menu key 9 ends the program.
set +e
printf ' 9' | XDG_DATA_HOME="$tmp/data" "$program" > "$tmp/frames" 2>"$tmp/stderr"
status=$?
set -e
[ "$status" -eq 0 ] || fail "a scripted run on the demo drives ending with key 9 exits $status: $(cat "$tmp/stderr")"
[ -d "$tmp/data/velmorak/demo" ] || fail "the demo drives were not made in \$XDG_DATA_HOME/velmorak/demo"
grep -q $'^\f$' "$tmp/frames" || fail "the scripted run wrote no screen frame"

manpage="$tmp/root/usr/share/man/man1/velmorak.1.gz"
if [ -f "$manpage" ]; then
  warnings=$(zcat "$manpage" | groff -ww -z -man 2>&1) || fail "groff fails on the manual page"
  [ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
  manual_version=$(zcat "$manpage" | sed -n 's/^\.TH [^"]*"[^"]*" "velmorak \([^"]*\)".*/\1/p')
  [ "$manual_version" = "$expected_version" ] \
    || fail "the manual page is of velmorak $manual_version, the package is $expected_version"
else
  fail "the package holds no usr/share/man/man1/velmorak.1.gz"
fi
completion="$tmp/root/usr/share/bash-completion/completions/velmorak"
if [ -f "$completion" ]; then
  completed=$(bash --norc --noprofile -c 'source "$1" && COMP_WORDS=(velmorak ver) && COMP_CWORD=1 && _velmorak &&
    printf "%s\n" "${COMPREPLY[@]}"' bash "$completion") || fail "the bash completion fails in bash"
  [ "$completed" = verify ] || fail "the bash completion completes \"velmorak ver\" as \"$completed\", not verify"
else
  fail "the package holds no usr/share/bash-completion/completions/velmorak"
fi
[ -f "$tmp/root/usr/share/doc/velmorak/copyright" ] || fail "the package holds no copyright file"
ls "$tmp/root/usr/share/doc/velmorak"/README.md* >/dev/null 2>&1 || fail "the package holds no README"

if [ "$failures" -ne 0 ]; then
  echo "test-deb: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "test-deb: $deb installs and runs"
