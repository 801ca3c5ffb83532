#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz/run.sh [SECONDS]: builds the fuzz targets with clang into build-fuzz/ (FUZZ_BUILD to
# change it) and runs each target for SECONDS (default 60) from the seed corpus in
# fuzz/corpus/, all targets at once, under AddressSanitizer and UndefinedBehaviorSanitizer.
# Prints one line per target with the inputs tried and the crashes found; exits 1 when any
# target crashed (the crashing inputs are kept under build-fuzz/runs/TARGET/artifacts/).
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-fuzz-tools.sh"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

targets=(boot_sector fat_driver cluster_image system_image sums_file)
# Every target at once, side by side (each is one process on one core): the run takes
# SECONDS, not five times SECONDS.
declare -A pids=()
for target in "${targets[@]}"; do
  work="$build/runs/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  # A sums file is text lines: a little above the largest one the program writes (17559
  # bytes) reaches every limit of the parser, and longer inputs only slow the run.
  max_len=262144
  [ "$target" = sums_file ] && max_len=20000
  # A cluster image for the 128 KiB target volume is its header sector, the bitmap (8192
  # bytes, one bit for every cluster number) and every cluster of the volume: about 140 KB
  # in all. 160000 bytes leaves room for images longer than they should be; longer inputs
  # reach no further code and only slow the run.
  [ "$target" = cluster_image ] && max_len=160000
  # New inputs go to the work corpus; the seeds in the repository stay as they are.
  # malloc_context_size=10: AddressSanitizer keeps 10 frames of the stack of every
  # allocation and release (30 by default), which is what a report shows of where a block
  # was made or freed; every check stays as it is, and the unwinding on every allocation
  # (about 3% of a run of the targets that allocate per input) is shorter.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=10 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=4096 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$root/fuzz/corpus/$target" \
    >"$work/log.txt" 2>&1 &
  pids[$target]=$!
done

status=0
for target in "${targets[@]}"; do
  work="$build/runs/$target"
  log="$work/log.txt"
  pid=${pids[$target]}
  wait "$pid" || true
  # The target's scratch files in /dev/shm carry its process number; libFuzzer's way out
  # does not always run the target's own clean-up.
  rm -rf /dev/shm/velmorak-fuzz-"$pid"-*
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  crashes=$(find "$work/artifacts" -type f | wc -l)
  printf '%-14s %12s inputs tried  %s crashes\n' "$target" "${execs:-?}" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    status=1
    grep -m 5 -E 'ERROR|runtime error|broken|may not' "$log" | sed 's/^/    /' || true
  fi
done
exit $status
