#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the pictures of velmorak's screens for the README from a real terminal run: the
# program runs in a tmux pane of 80 x 25 on demo-like drives made in a temporary folder
# (on /dev/shm when there is one), its screens are captured with `tmux capture-pane -e`
# and rendered to PNG by scripts/render_screen.py into doc/screens/:
#   title.png    the title screen
#   menu.png     the menu with the running clock
#   backup.png   a backup of the file area (key 4) while it runs
# On the way it goes through the README's walk-through of a full backup and restore
# (keys 1, 4, 3, 6) and checks that the restored volume holds the same files.
#
# Usage: scripts/screenshots.sh       (BUILD=dir picks the build folder, default build;
#                                      SCREENS=dir the output folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
screens=${SCREENS:-$root/doc/screens}
python=/usr/bin/python3

bash "$root/scripts/install-package-tools.sh"
make -s -C "$root" build BUILD="$build" > "${TMPDIR:-/tmp}/velmorak-screens-build.log" 2>&1 \
  || { tail -n 40 "${TMPDIR:-/tmp}/velmorak-screens-build.log" >&2; echo "screenshots: the build failed" >&2; exit 1; }
program="$build/velmorak"

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/velmorak-screens.XXXXXX")
socket="velmorak-screens-$$"
tmux_cmd() { tmux -L "$socket" -f "$work/tmux.conf" "$@"; }
cleanup() {
  tmux_cmd kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
die() { echo "screenshots: $*" >&2; exit 1; }

# --- the drives ---------------------------------------------------------------------
# C: a FAT16 volume of 480 MiB with 8 KiB clusters, holding a few small files and about
# 400 MB of data, so that the backup runs long enough to be seen; E: a blank volume of
# the same size and cluster size to restore onto; D: a folder; A: a floppy image.
echo "screenshots: making the drives in $work"
mkfs.fat -F 16 -s 16 -C -n SAMPLE -i 1995C0DE "$work/c-volume.img" $((480 * 1024)) >/dev/null
mkfs.fat -F 16 -s 16 -C -n BLANK -i 2026BEEF "$work/e-blank.img" $((480 * 1024)) >/dev/null
mkfs.fat -C -n FLOPPY -i 14400000 "$work/a-floppy.img" 1440 >/dev/null
mkdir -p "$work/d-folder" "$work/files/OS2"
printf 'DEVICE=C:\\OS2\\BOOT\\DOS.SYS\r\nFILES=40\r\nBUFFERS=30\r\n' > "$work/files/CONFIG.SYS"
printf '@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\OS2;C:\\DOS\r\n' > "$work/files/AUTOEXEC.BAT"
printf 'Sample files of a volume backed up by velmorak.\r\n' > "$work/files/README.TXT"
for i in 1 2 3 4 5 6 7 8; do
  head -c $((50 * 1024 * 1024)) /dev/urandom > "$work/files/OS2/DATA$i.BIN"
done
mcopy -s -i "$work/c-volume.img" "$work/files/"* ::/
fsck.fat -n "$work/c-volume.img" >/dev/null || die "the sample volume is not clean"

# --- the terminal -------------------------------------------------------------------
cat > "$work/tmux.conf" <<'EOF'
set -g status off
set -g default-terminal tmux-256color
set -g remain-on-exit on
set -g history-limit 0
EOF
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# The pane's shell runs the program and writes its exit status to a file (tmux may be
# slow to collect the status of a pane's own process).
tmux_cmd -u new-session -d -s shot -x 80 -y 25 \
  "env TERM=tmux-256color XDG_DATA_HOME='$work/xdg' '$program' \
   A='$work/a-floppy.img' C='$work/c-volume.img' D='$work/d-folder' E='$work/e-blank.img'; \
   echo \$? > '$work/status'"
shell_pid=$(tmux_cmd display -p -t shot '#{pane_pid}')
pid=
for _ in $(seq 100); do
  pid=$(ps -o pid= --ppid "$shell_pid" | tr -d ' ')
  [ -n "$pid" ] && break
  sleep 0.05
done
[ -n "$pid" ] || die "the program did not start"

screen_text() { tmux_cmd capture-pane -t shot -p; }
# Waits until the pane shows TEXT (an extended regular expression).
wait_for() {
  local text=$1 tries=0
  until screen_text | grep -Eq -- "$text"; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || { screen_text >&2; die "timed out waiting for \"$text\""; }
    sleep 0.05
  done
}
press() { tmux_cmd send-keys -t shot -l -- "$1"; }
shoot() {
  local name=$1 cursor
  tmux_cmd capture-pane -t shot -e -p > "$work/$name.ans"
  cursor=$(tmux_cmd display -p -t shot '#{?cursor_flag,#{cursor_x}#,#{cursor_y},}')
  mkdir -p "$screens"
  "$python" "$root/scripts/render_screen.py" "$work/$name.ans" "$screens/$name.png" \
    ${cursor:+--cursor "$cursor"}
  echo "screenshots: $screens/$name.png"
}
menu='^    9\) Exit'

# --- title and menu -------------------------------------------------------------------
wait_for 'Press any key to continue \.\.\.'
sleep 0.3
shoot title
press x
wait_for "$menu"
wait_for '[0-9]{1,2}:[0-9]{2}:[0-9]{2}'   # the clock, a second after the menu
shoot menu

# --- key 1: the system area of C: into D:\VELMORAK.SYS --------------------------------
press 1
wait_for 'Source drive letter \?$'
press C
wait_for 'Backup drive letter \?$'
press D
wait_for 'Type any key to exit'
[ -f "$work/d-folder/VELMORAK.SYS" ] || die "key 1 made no VELMORAK.SYS"
press x
wait_for "$menu"

# --- key 4: the used clusters of C: into D:\VELMORAK.DAT, pictured while it runs ------
# The pane is polled until the counter stands between the start and the end; then the
# program is stopped for the capture and let go on. A run that ends before a capture is
# repeated (the backup replaces its image).
shot=no
for attempt in 1 2 3 4 5; do
  press 4
  wait_for 'Source drive letter \?$'
  press C
  wait_for 'Backup drive letter \?$'
  press D
  while :; do
    now=$(screen_text)
    if grep -q 'All clusters backed up' <<<"$now"; then break; fi
    total=$(sed -n 's/^ Sectors to backup: *%\{0,1\}\([0-9][0-9]*\).*/\1/p' <<<"$now")
    done_=$(sed -n 's/^ Sectors backed up: *%\{0,1\}\([0-9][0-9]*\).*/\1/p' <<<"$now")
    if [ -n "$total" ] && [ -n "$done_" ] && [ "$done_" -gt 0 ] && [ "$done_" -lt "$total" ]; then
      # Early in the run the picture shows too little; take it from a fifth on, or at
      # any point on the last attempt.
      if [ $((done_ * 5)) -ge "$total" ] || [ "$attempt" -eq 5 ]; then
        kill -STOP "$pid"
        shoot backup
        kill -CONT "$pid"
        shot=yes
        break
      fi
    fi
  done
  wait_for 'All clusters backed up'
  wait_for 'Type any key to exit'
  press x
  wait_for "$menu"
  [ "$shot" = yes ] && break
done
[ "$shot" = yes ] || die "the backup ran too fast to be pictured; use a larger volume"
[ -f "$work/d-folder/VELMORAK.DAT" ] || die "key 4 made no VELMORAK.DAT"

# --- key 3 and key 6: both images back onto the blank E: ------------------------------
press 3
wait_for 'Backup drive letter \?$'
press D
wait_for 'Target drive letter \?$'
press E
wait_for 'Delete D:\\VELMORAK\.SYS \(Y/N\) \?'
press n
wait_for "$menu"
press 6
wait_for 'Backup drive letter \?$'
press D
wait_for 'Target drive letter \?$'
press E
wait_for 'Delete D:\\VELMORAK\.DAT \(Y/N\) \?'
press n
wait_for "$menu"
press 9
for _ in $(seq 200); do
  [ -s "$work/status" ] && break
  sleep 0.05
done
[ -s "$work/status" ] || { screen_text >&2; die "key 9 did not end the program"; }
status=$(cat "$work/status")
[ "$status" = 0 ] || die "key 9 left with status $status"

# --- the restored volume ----------------------------------------------------------------
fsck.fat -n "$work/e-blank.img" >/dev/null || die "the restored volume E: does not pass fsck.fat -n"
mkdir -p "$work/c-out" "$work/e-out"
mcopy -s -n -i "$work/c-volume.img" ::/ "$work/c-out/"
mcopy -s -n -i "$work/e-blank.img" ::/ "$work/e-out/"
diff -r "$work/c-out" "$work/e-out" >/dev/null || die "the restored volume E: holds other files than C:"
[ -f "$work/d-folder/VELMORAK.SYS" ] && [ -f "$work/d-folder/VELMORAK.DAT" ] \
  || die "an image file was deleted though the delete questions were answered N"
echo "screenshots: keys 1, 4, 3, 6 and 9 restored C: onto E: (fsck.fat clean, same files)"
