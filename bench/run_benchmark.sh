#!/usr/bin/env bash
# Measures the survey: wall time and peak memory of kestu writing its listing,
# against a bare walk and, where installed, du, find and ncdu, on a generated
# tree with a warm cache. A measurement, not a test: it reports and exits 0.
#
# usage: bench/run_benchmark.sh [FILES] [BASE_DIR]
#   FILES     files in the tree (default 1000000)
#   BASE_DIR  where the tree is kept between runs (default /var/tmp/kestu-bench)

# The runners are called through measure by name, and the kestu runner's
# inner script expands its arguments in the shell that unshare starts.
# shellcheck disable=SC2317,SC2016
set -u

readonly RUNS=3
readonly LISTING_NAME=LISTING.TXT
readonly SPEED_GOAL=1.3          # kestu's wall time over the bare walk's, at most
readonly MEMORY_GOAL=120         # kestu's peak bytes per surveyed entry, at most

usage() {
  echo "usage: $0 [FILES] [BASE_DIR]" >&2
  exit 2
}

file_count=${1:-1000000}
base_dir=${2:-/var/tmp/kestu-bench}
[[ $# -le 2 && $file_count =~ ^[0-9]+$ && $file_count -gt 0 ]] || usage

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$source_dir/build-bench
tree_dir=$base_dir/tree-$file_count
empty_drive=$base_dir/empty-drive
work_dir=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench.XXXXXX") || exit 1
trap 'rm -rf "$work_dir"' EXIT
export LC_ALL=C

bare_walk_bin=$build_dir/bare_walk
kestu_bin=$build_dir/kestu
timer=(/usr/bin/time -f "%e %M")

note() { printf '%s\n' "$*" >&2; }

# ---------------------------------------------------------------- building

build_target() {
  cmake --build "$build_dir" -j"$(nproc)" --target "$1" >"$work_dir/build-$1.log" 2>&1 && return 0
  note "run_benchmark: $1 did not build; the end of the build log:"
  tail -n 15 "$work_dir/build-$1.log" >&2
  return 1
}

build_tools() {
  if ! cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF >"$work_dir/configure.log" 2>&1; then
    note "run_benchmark: cmake could not configure $build_dir:"
    tail -n 15 "$work_dir/configure.log" >&2
    exit 0
  fi
  build_target bare_walk || exit 0
  build_target kestu || kestu_bin=""
}

# ---------------------------------------------------------------- runners
# Each runs its tool once on the tree (or the drive it is given) and leaves
# "seconds max-RSS-KiB" in the file named by its first argument.

run_bare_walk() {
  "${timer[@]}" -o "$1" "$bare_walk_bin" "$tree_dir" >"$work_dir/bare_walk.out"
}

# The drive is its own bind mount in a private mount namespace, so kestu
# surveys exactly that tree. Its listing goes into the drive's root, which is
# safe: the file is created after the survey, and removed before the next run.
run_kestu_on() {
  local drive=$2
  rm -f "$drive/$LISTING_NAME"
  unshare -rm sh -c 'mount --bind "$1" "$1" && cd "$1" && shift && exec "$@"' sh \
    "$drive" "${timer[@]}" -o "$1" "$kestu_bin" "$LISTING_NAME" \
    >/dev/null 2>"$work_dir/kestu.err"
}

run_kestu() { run_kestu_on "$1" "$tree_dir"; }
run_kestu_empty() { run_kestu_on "$1" "$empty_drive"; }

run_du() {
  "${timer[@]}" -o "$1" du -s "$tree_dir" >/dev/null
}

run_find() {
  "${timer[@]}" -o "$1" find "$tree_dir" -printf '%s %T@ %p\n' >"$work_dir/find.out"
}

run_ncdu() {
  "${timer[@]}" -o "$1" ncdu -0 -x -o "$work_dir/ncdu.out" "$tree_dir" >/dev/null
}

# ---------------------------------------------------------------- measuring

# Runs a runner RUNS times; sets best_seconds (the fastest wall time) and
# least_rss (the smallest max RSS, in KiB). Fails when any run failed.
measure() {
  local runner=$1 run_index timing seconds rss
  best_seconds="" least_rss=""
  for ((run_index = 0; run_index < RUNS; run_index++)); do
    if ! "$runner" "$work_dir/timing"; then
      note "run_benchmark: $runner failed:"
      cat "$work_dir/timing" "$work_dir/kestu.err" 2>/dev/null | tail -n 8 >&2
      return 1
    fi
    timing=$(tail -n 1 "$work_dir/timing")
    read -r seconds rss <<<"$timing"
    if [[ -z $best_seconds ]] || awk -v a="$seconds" -v b="$best_seconds" 'BEGIN{exit !(a < b)}'; then
      best_seconds=$seconds
    fi
    if [[ -z $least_rss ]] || ((rss < least_rss)); then
      least_rss=$rss
    fi
  done
}

# Lines of the table: tool seconds rss [bytes-per-entry].
table_rows=()

measure_tool() {
  local tool=$1 runner=$2
  if measure "$runner"; then
    table_rows+=("$tool $best_seconds $least_rss -")
  else
    table_rows+=("$tool failed - -")
  fi
}

entry_count=""

measure_bare_walk() {
  measure run_bare_walk || { note "run_benchmark: the bare walk failed; nothing to compare with"; exit 0; }
  entry_count=$(cat "$work_dir/bare_walk.out")
  table_rows+=("bare_walk $best_seconds $least_rss -")
}

# Checks the last listing against the tree: one file line per file, one
# header rule per directory and the root.
check_listing() {
  local listing=$tree_dir/$LISTING_NAME file_lines rule_lines
  if [[ ! -f $listing ]]; then
    note "run_benchmark: kestu wrote no $LISTING_NAME"
    return
  fi
  file_lines=$(grep -c $'^[0-9][0-9][0-9][0-9]*\t' "$listing")
  rule_lines=$(grep -c '^<>' "$listing")
  listed_entries=$((file_lines + rule_lines - 1))
  rm -f "$listing"
  if ((listed_entries != entry_count)); then
    note "run_benchmark: kestu listed $file_lines files and $((rule_lines - 1))" \
      "directories, but the tree holds $entry_count entries"
  fi
}

measure_kestu() {
  if [[ -z $kestu_bin ]]; then
    table_rows+=("kestu not-built - -")
    return
  fi
  if ! unshare -rm true 2>/dev/null; then
    note "run_benchmark: no private mount namespace here (unshare -rm); kestu not measured"
    table_rows+=("kestu no-namespace - -")
    return
  fi
  mkdir -p "$empty_drive"
  if ! measure run_kestu_empty; then
    table_rows+=("kestu failed - -")
    return
  fi
  rm -f "$empty_drive/$LISTING_NAME"
  local empty_rss=$least_rss
  if ! measure run_kestu; then
    rm -f "$tree_dir/$LISTING_NAME"
    table_rows+=("kestu failed - -")
    return
  fi
  check_listing
  local bytes_per_entry
  bytes_per_entry=$(awk -v t="$least_rss" -v e="$empty_rss" -v n="$entry_count" \
    'BEGIN{printf "%.1f", (t - e) * 1024 / n}')
  table_rows+=("kestu $best_seconds $least_rss $bytes_per_entry")
  kestu_empty_rss=$empty_rss
}

measure_others() {
  command -v du >/dev/null && measure_tool "du -s" run_du
  command -v find >/dev/null && measure_tool "find -printf" run_find
  command -v ncdu >/dev/null && measure_tool "ncdu -o" run_ncdu
  return 0
}

# ---------------------------------------------------------------- report

print_table() {
  local bare_seconds=$1 row tool seconds rss per_entry
  printf '\n%s entries (%s files) in %s, %s filesystem, %s CPUs, best of %d\n\n' \
    "$entry_count" "$file_count" "$tree_dir" "$(stat -f -c %T "$tree_dir")" "$(nproc)" "$RUNS"
  printf '%-13s %9s %9s %7s %12s %14s\n' tool seconds "us/entry" ratio "max RSS KiB" "peak B/entry"
  for row in "${table_rows[@]}"; do
    tool=${row% * * *}
    read -r seconds rss per_entry <<<"${row#"$tool" }"
    if [[ $seconds =~ ^[0-9.]+$ ]]; then
      awk -v tool="$tool" -v s="$seconds" -v b="$bare_seconds" -v n="$entry_count" \
          -v rss="$rss" -v pe="$per_entry" \
        'BEGIN{printf "%-13s %9.2f %9.2f %6.2fx %12d %14s\n", tool, s, s * 1e6 / n, s / b, rss, pe}'
    else
      printf '%-13s %9s\n' "$tool" "$seconds"
    fi
  done
  printf '\ngoal for kestu: at most %sx the bare walk, at most %s bytes per entry' \
    "$SPEED_GOAL" "$MEMORY_GOAL"
  [[ -n ${kestu_empty_rss:-} ]] && printf ' (max RSS on an empty drive: %s KiB)' "$kestu_empty_rss"
  printf '\n'
}

main() {
  build_tools
  python3 "$source_dir/bench/make_tree.py" "$tree_dir" "$file_count" || exit 0
  rm -f "$tree_dir/$LISTING_NAME"
  note "run_benchmark: warming the cache"
  "$bare_walk_bin" "$tree_dir" >/dev/null
  measure_bare_walk
  local bare_seconds=$best_seconds
  measure_kestu
  measure_others
  print_table "$bare_seconds"
}

main
exit 0
