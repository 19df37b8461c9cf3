#!/usr/bin/env bash
# Measures KESTU against the least work a survey must do and against the
# surveyors a Linux machine has: wall time and peak memory on a generated
# tree with a warm cache and with a cold one, on all cores and on two, with
# the walk of as many threads as cores as the warm limit and the spread of
# seven warm runs; the sub-listing of a generated listing against grep | awk;
# kestu-diff and kestu-export on listings of the tree against diff and
# grep -c, and the companions beside the sub-listing's scan of the same
# listing; kestu-map's page of the listing; and the three on listings of a
# deep chain of directories. A measurement, not a test: it prints what it
# measured and exits 0.
#
# usage: bench/run_benchmark.sh [FILES [ROUNDS [BASE_DIR]]]
#   FILES     files in the tree and lines in the listing (default 1000000)
#   ROUNDS    paired runs of each tool (default 5)
#   BASE_DIR  where the tree and listing are kept between runs
#             (default /var/tmp/kestu-bench)
# KESTU_BENCH_SIZES: the other tree sizes kestu is measured on, to see its
# costs per entry over size (default FILES/10 and 3 x FILES; "none" for none).
# KESTU_BENCH_COLD_ROUNDS: paired runs of each tool with the caches dropped
# before every run (default ROUNDS, at most 3; 0 for none). Only root can
# drop the caches; otherwise the cold tables are left out.
# KESTU_BENCH_CATALOG: listings in kestu-catalog's catalogue (default 100, of
# the tree at FILES/10 files, each the one before with 1 % changed; 0 leaves
# the catalogue out). KESTU_BENCH_CATALOG_ONLY=1 measures the catalogue alone.
# KESTU_BENCH_COLD_ONLY=1 measures the surveys with the caches dropped alone.

# Runners are called by name through run_pair.
# shellcheck disable=SC2317,SC2016
set -u

file_count=${1:-1000000}
rounds=${2:-5}
base_dir=${3:-/var/tmp/kestu-bench}
if [[ $# -gt 3 || ! $file_count =~ ^[0-9]+$ || $file_count -lt 100 || ! $rounds =~ ^[0-9]+$ ||
      $rounds -lt 1 ]]; then
  echo "usage: $0 [FILES [ROUNDS [BASE_DIR]]]   (FILES at least 100)" >&2
  exit 2
fi
# A cold run takes many times a warm one: fewer rounds unless asked for.
cold_rounds=${KESTU_BENCH_COLD_ROUNDS-$((rounds < 3 ? rounds : 3))}
if [[ ! $cold_rounds =~ ^[0-9]+$ ]]; then
  echo "$0: KESTU_BENCH_COLD_ROUNDS must be a number of rounds, not '$cold_rounds'" >&2
  exit 2
fi

readonly LISTING_NAME=LISTING.TXT
readonly MASK=.EXE
readonly SUBLISTING_ROUNDS=$((rounds * 4))  # it is quick, and noisier for that
# The trees hardest on memory, sized from FILES: one directory of colliding
# long names, and a tree of empty directories.
readonly LONG_NAME_COUNT=$((file_count * 3 / 10))
readonly EMPTY_DIRECTORY_COUNT=$((file_count / 5))
# A cold walk waits on the disk rather than on the processors: threads beyond
# the cores keep more reads in flight. The walk with these many threads is
# the cold reference a survey can hope to reach.
readonly COLD_WALK_THREADS_ALL_CORES=64
readonly COLD_WALK_THREADS_TWO_CORES=16
# kestu-map's hardest redraw: a page naming every file of one directory of
# this many, the most a page names.
readonly MAP_BIG_DIRECTORY_FILES=100000
other_sizes=${KESTU_BENCH_SIZES-$((file_count / 10)) $((file_count * 3))}
[[ $other_sizes == none ]] && other_sizes=""

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$source_dir/build-bench
tree_dir=$base_dir/tree-$file_count
listing_dir=$base_dir/listing-$file_count
work_dir=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench.XXXXXX") || exit 1
trap 'rm -rf "$work_dir"' EXIT
export LC_ALL=C
cores=$(nproc)

note() { printf 'run_benchmark: %s\n' "$*" >&2; }

# ---------------------------------------------------------------- setting up

# The peers come from Debian's packages; a package Debian does not have, or
# that cannot be installed here, leaves its row out.
install_peers() {
  local package missing=()
  for package in ncdu gdu duc plocate findutils coreutils util-linux python3 cmake g++ make libsqlite3-dev; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return
  local as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo -n)
  note "installing ${missing[*]}"
  "${as_root[@]}" apt-get update >"$work_dir/apt.log" 2>&1
  for package in "${missing[@]}"; do
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends \
      "$package" >>"$work_dir/apt.log" 2>&1 || note "could not install $package; its row is left out"
  done
}

build_tools() {
  if ! cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      >"$work_dir/build.log" 2>&1 ||
     ! cmake --build "$build_dir" -j"$cores" --target kestu kestu-diff kestu-export kestu-catalog bare_walk timed_run \
      >>"$work_dir/build.log" 2>&1; then
    note "the Release build failed; the end of its log:"
    tail -n 20 "$work_dir/build.log" >&2
    exit 0
  fi
}

make_inputs() {
  python3 "$source_dir/bench/make_tree.py" "$tree_dir" "$file_count" >&2 || exit 0
  python3 "$source_dir/bench/make_tree.py" --shape long-names \
    "$base_dir/long-names-$LONG_NAME_COUNT" "$LONG_NAME_COUNT" >&2 || exit 0
  python3 "$source_dir/bench/make_tree.py" --shape empty-dirs \
    "$base_dir/empty-dirs-$EMPTY_DIRECTORY_COUNT" "$EMPTY_DIRECTORY_COUNT" >&2 || exit 0
  local size
  for size in $other_sizes; do
    python3 "$source_dir/bench/make_tree.py" "$base_dir/tree-$size" "$size" >&2 || exit 0
  done
  mkdir -p "$listing_dir"
  [[ -s $listing_dir/$LISTING_NAME ]] ||
    python3 "$source_dir/bench/make_listing.py" "$listing_dir/$LISTING_NAME" "$file_count" || exit 0
  rm -f "$tree_dir/$LISTING_NAME"
}

# How kestu gets the tree as its drive: a private mount namespace in which
# the tree is bind-mounted onto itself (without root, inside a user
# namespace). Empty when this machine allows neither.
namespace=()
choose_namespace() {
  if unshare -m true 2>/dev/null; then
    namespace=(unshare -m --propagation private)
  elif unshare -rm true 2>/dev/null; then
    namespace=(unshare -rm --propagation private)
  else
    note "no private mount namespace here; kestu's rows are left out"
  fi
}

# Whether the cold tables can be had: why not, or empty when they can.
cold_left_out=""
drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches; }
choose_cold() {
  if ((cold_rounds == 0)); then
    cold_left_out="KESTU_BENCH_COLD_ROUNDS=0"
  elif [[ $(id -u) -ne 0 ]]; then
    cold_left_out="only root can drop the page, dentry and inode caches"
  elif ! drop_caches 2>/dev/null; then
    cold_left_out="/proc/sys/vm/drop_caches cannot be written here"
  fi
  [[ -z $cold_left_out ]] || note "the cold tables are left out: $cold_left_out"
}

# ---------------------------------------------------------------- runners
# Each runs its tool once on the tree, pinned by the array pin, and leaves
# "seconds peak-KiB" in the file given.

pin=()
timed=("$build_dir/timed_run" -o)

run_bare_walk() { "${pin[@]}" "${timed[@]}" "$1" "$build_dir/bare_walk" "$tree_dir" >/dev/null; }
run_bare_walk_threads() {
  "${pin[@]}" "${timed[@]}" "$1" "$build_dir/bare_walk" -t "$thread_count" "$tree_dir" >/dev/null
}
run_bare_walk_many_threads() { thread_count=$many_thread_count run_bare_walk_threads "$1"; }
run_du() { "${pin[@]}" "${timed[@]}" "$1" du -s "$tree_dir" >/dev/null; }
run_ncdu() { "${pin[@]}" "${timed[@]}" "$1" ncdu -0 -x -o "$work_dir/ncdu.out" "$tree_dir"; }
run_gdu() {
  "${pin[@]}" "${timed[@]}" "$1" gdu -n -p -x -o "$work_dir/gdu.out" "$tree_dir" >/dev/null
}
# duc writes its index into a database of its own, made afresh each run.
run_duc() {
  rm -f "$work_dir/duc.db"
  "${pin[@]}" "${timed[@]}" "$1" duc index -x -d "$work_dir/duc.db" "$tree_dir" >/dev/null
}
run_find() {
  TZ=UTC "${pin[@]}" "${timed[@]}" "$1" \
    find "$tree_dir" -printf '%s %TY-%Tm-%Td %TH:%TM %p\n' >"$work_dir/find.out"
}

# The listing goes into the drive's root, which the survey does not see: it
# is written after the survey. run_kestu removes it afterwards, and its names
# file, so that every walk sees the same tree.
write_listing() {
  rm -f "$tree_dir/$LISTING_NAME" "$tree_dir/$LISTING_NAME.names"
  "${pin[@]}" "${namespace[@]}" sh -c 'mount --bind "$1" "$1" && cd "$1" && shift && exec "$@"' \
    sh "$tree_dir" "${timed[@]}" "$1" "$build_dir/kestu" "$LISTING_NAME" \
    >/dev/null 2>>"$work_dir/kestu.err" </dev/null
}
run_kestu() {
  local status=0
  write_listing "$1" || status=$?
  rm -f "$tree_dir/$LISTING_NAME" "$tree_dir/$LISTING_NAME.names"
  return "$status"
}
run_kestu_one_worker() { (export KESTU_WORKERS=1 && run_kestu "$1"); }
run_kestu_default() { (unset KESTU_WORKERS && unset KESTU_NAMES && run_kestu "$1"); }
# The names file beside the listing too: its cost next to the row above's.
run_kestu_names() { (unset KESTU_WORKERS && export KESTU_NAMES=1 && run_kestu "$1"); }

run_grep_awk() {
  "${timed[@]}" "$1" sh -c 'grep -F "$1" "$2" | awk "{s += \$3} END {printf \"%.0f\\n\", s}"' \
    sh "$MASK" "$listing_dir/$LISTING_NAME" >"$work_dir/grep_awk.out"
}
# The listing is kept (a name of the user's): the sub-listing reads it and
# asks whether to save; end of input answers N. sublisting_name names the
# listing in listing_dir.
sublisting_name=$LISTING_NAME
run_sublisting() {
  (cd "$listing_dir" && TMPDIR="$work_dir" "${timed[@]}" "$1" "$build_dir/kestu" "$sublisting_name" -n "$MASK" \
    </dev/null >"$work_dir/sublisting.out" 2>>"$work_dir/kestu.err")
}

# ---------------------------------------------------------------- measuring

# warm, or cold: every run then starts with the caches dropped.
cache=warm
ready_cache() { [[ $cache == warm ]] || drop_caches; }

# Runs the reference, then the tool, and appends to the tool's record
# "tool-seconds reference-seconds tool-peak-KiB". Fails when either failed.
run_pair() {
  local reference=$1 tool=$2 record=$3 tool_seconds tool_kib reference_seconds
  ready_cache && "$reference" "$work_dir/reference.timing" || return 1
  ready_cache && "$tool" "$work_dir/tool.timing" || return 1
  read -r reference_seconds _ <"$work_dir/reference.timing"
  read -r tool_seconds tool_kib <"$work_dir/tool.timing"
  echo "$tool_seconds $reference_seconds $tool_kib" >>"$record"
}

# Rows of a table: "label|runner|reference runner".
rows=()
add_row() { rows+=("$1|$2|${3:-run_bare_walk}"); }

# Every round runs every row once, each right after its reference, so that
# drift in the machine's load shows in both halves of a pair alike.
measure_rows() {
  local table=$1 row_rounds=$2 round row label runner reference index
  for ((round = 1; round <= row_rounds; round++)); do
    index=0
    for row in "${rows[@]}"; do
      IFS='|' read -r label runner reference <<<"$row"
      if [[ ! -f $work_dir/$table.$index.failed ]] &&
         ! run_pair "$reference" "$runner" "$work_dir/$table.$index"; then
        note "$label failed; the end of what it said:"
        tail -n 5 "$work_dir/kestu.err" 2>/dev/null >&2
        touch "$work_dir/$table.$index.failed"
      fi
      index=$((index + 1))
    done
  done
}

# median, smallest and largest of a column of numbers
spread_of() { sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s", m, v[1], v[NR]}'; }

# The table of the rows measured; memory is given per unit (one of the
# count things: an entry of the tree, a line of the listing).
print_table() {
  local table=$1 reference_name=$2 count=$3 unit=$4 units=$5 row label index=0 record seconds ratio kib
  printf '\n%-28s %9s %17s %9s %13s %10s %8s\n' tool "median s" "spread s" "ratio" "ratio spread" \
    "peak KiB" "B/$unit"
  for row in "${rows[@]}"; do
    IFS='|' read -r label _ <<<"$row"
    record=$work_dir/$table.$index
    index=$((index + 1))
    if [[ -f $record.failed || ! -s $record ]]; then
      printf '%-28s %9s\n' "$label" failed
      continue
    fi
    read -r -a seconds <<<"$(awk '{print $1}' "$record" | spread_of)"
    read -r -a ratio <<<"$(awk '{print $1 / $2}' "$record" | spread_of)"
    read -r -a kib <<<"$(awk '{print $3}' "$record" | spread_of)"
    printf '%-28s %9.3f %8.3f-%-8.3f %8.2fx %6.2f-%-6.2f %10d %8s\n' "$label" "${seconds[0]}" \
      "${seconds[1]}" "${seconds[2]}" "${ratio[0]}" "${ratio[1]}" "${ratio[2]}" "${kib[0]}" \
      "$(awk -v k="${kib[0]}" -v n="$count" 'BEGIN {printf "%.1f", k * 1024 / n}')"
  done
  printf '(ratio: each run over the %s run just before it; spread: smallest-largest;\n peak: median of the runs, B/%s: peak over the %s %s)\n' \
    "$reference_name" "$unit" "$count" "$units"
}

# The record of the row whose runner is given, in table.
record_of() {
  local table=$1 runner=$2 row index=0 row_runner
  for row in "${rows[@]}"; do
    IFS='|' read -r _ row_runner _ <<<"$row"
    [[ $row_runner == "$runner" ]] && { echo "$work_dir/$table.$index"; return; }
    index=$((index + 1))
  done
  return 1
}

# One tool's time over another's, run in the same rounds of table: paired by
# round, as each run is with its reference.
print_round_ratio() {
  local table=$1 label=$2 runner=$3 other_label=$4 other_runner=$5 record other ratio
  record=$(record_of "$table" "$runner") && other=$(record_of "$table" "$other_runner") || return
  if [[ -f $record.failed || -f $other.failed || ! -s $record || ! -s $other ]]; then
    printf '%s over %s: failed\n' "$label" "$other_label"
    return
  fi
  read -r -a ratio <<<"$(paste -d' ' "$record" "$other" | awk 'NF == 6 {print $1 / $4}' | spread_of)"
  printf '%s over %s, the same round: %.2fx (spread %.2f-%.2f)\n' "$label" "$other_label" \
    "${ratio[@]}"
}

# The listing of the last run against the tree: a file line per file, a
# rule per directory and one for the root.
check_listing() {
  local listing=$tree_dir/$LISTING_NAME file_lines rule_lines
  rm -f "$listing"
  pin=()
  write_listing "$work_dir/check.timing" || { note "kestu failed on the tree"; return; }
  file_lines=$(grep -c $'^[0-9][0-9][0-9][0-9]*\t' "$listing")
  rule_lines=$(grep -c '^<>' "$listing")
  directory_count=$((rule_lines - 1))
  rm -f "$listing"
  if ((file_lines + directory_count != entry_count)); then
    note "kestu listed $file_lines files and $directory_count directories," \
      "but the tree holds $entry_count entries"
  fi
}

check_sublisting() {
  local kestu_total grep_total
  kestu_total=$(grep -a "^TOTAL of all" "$work_dir/sublisting.out" | tr -dc '0-9')
  grep_total=$(cat "$work_dir/grep_awk.out")
  [[ $kestu_total == "$grep_total" ]] ||
    note "the sub-listing's total $kestu_total is not grep | awk's $grep_total"
}

survey_rows() {
  rows=()
  add_row "bare walk, 1 thread" run_bare_walk
  add_row "bare walk, $thread_count threads" run_bare_walk_threads
  command -v du >/dev/null && add_row "du -s" run_du
  command -v ncdu >/dev/null && add_row "ncdu -0 -o" run_ncdu
  command -v gdu >/dev/null && add_row "gdu -n -o (export)" run_gdu
  command -v duc >/dev/null && add_row "duc index" run_duc
  command -v find >/dev/null && add_row "find -printf (TZ=UTC)" run_find
  if [[ ${#namespace[@]} -gt 0 ]]; then
    add_row "kestu NAME, 1 worker" run_kestu_one_worker
    add_row "kestu NAME, default" run_kestu_default
    add_row "kestu NAME, KESTU_NAMES=1" run_kestu_names
  fi
}

# With a cold cache each run takes many times longer: the tools a user would
# ask "how long will my disk take" of, and the walks that bound them.
cold_survey_rows() {
  rows=()
  add_row "bare walk, 1 thread" run_bare_walk
  [[ $thread_count -ne 2 ]] && add_row "bare walk, $thread_count threads" run_bare_walk_threads
  add_row "bare walk, $many_thread_count threads" run_bare_walk_many_threads
  command -v du >/dev/null && add_row "du -s" run_du
  command -v ncdu >/dev/null && add_row "ncdu -0 -o" run_ncdu
  command -v gdu >/dev/null && add_row "gdu -n -o (export)" run_gdu
  command -v duc >/dev/null && add_row "duc index" run_duc
  [[ ${#namespace[@]} -gt 0 ]] && add_row "kestu NAME, default" run_kestu_default
}

# kestu beside the reference alone, on another tree.
kestu_rows() {
  rows=()
  add_row "bare walk, 1 thread" run_bare_walk
  if [[ ${#namespace[@]} -gt 0 ]]; then
    add_row "kestu NAME, 1 worker" run_kestu_one_worker
    add_row "kestu NAME, default" run_kestu_default
  fi
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Pins the runs that follow to all cores or to two, sets the walks' thread
# counts for it, and prints the heading of its table after what comes first.
use_setting() {
  local setting=$1 heading=${2:-}
  if [[ $setting == all ]]; then
    pin=() thread_count=$cores many_thread_count=$COLD_WALK_THREADS_ALL_CORES
    heading+="on all $cores cores"
  else
    pin=(taskset -c "0,1") thread_count=2 many_thread_count=$COLD_WALK_THREADS_TWO_CORES
    heading+="on 2 cores (taskset -c 0,1)"
  fi
  printf '\n== %s; load before: %s\n' "${heading^}" "$(load)"
}

# One table, named table, of kestu on the tree at tree_dir, under heading.
measure_other_tree() {
  local heading=$1 table=$2  # and the tree, $3
  tree_dir=$3
  rm -f "$tree_dir/$LISTING_NAME"
  entry_count=$("$build_dir/bare_walk" "$tree_dir")
  printf '\n== %s: %s entries in %s; load before: %s\n' "$heading" "$entry_count" "$tree_dir" "$(load)"
  kestu_rows
  measure_rows "$table" "$rounds"
  print_table "$table" "bare walk, 1 thread" "$entry_count" entry entries
}

# ---------------------------------------------------------------- kept listings
# kestu-diff on two listings of the tree, the second as the next survey would
# give it with 1 % of the files changed (bench/change_listing.py), beside
# diff on them; kestu-export --csv of the first beside grep -c on it.

kept_old=$listing_dir/KEPT-OLD.TXT
kept_new=$listing_dir/KEPT-NEW.TXT

# diff and kestu-diff end with 1 when they find differences, as they should.
run_diff() { "${timed[@]}" "$1" diff "$kept_old" "$kept_new" >/dev/null; (($? <= 1)); }
run_kestu_diff() {
  "${timed[@]}" "$1" "$build_dir/kestu-diff" "$kept_old" "$kept_new" >"$work_dir/kestu-diff.out" \
    2>>"$work_dir/kestu.err"
  (($? <= 1))
}
run_grep_count() { "${timed[@]}" "$1" grep -c $'\t' "$kept_old" >/dev/null; }
run_kestu_export() {
  "${timed[@]}" "$1" "$build_dir/kestu-export" --csv "$kept_old" >/dev/null 2>>"$work_dir/kestu.err"
}

make_kept_listings() {
  rm -f "$tree_dir/$LISTING_NAME" "$kept_old" "$kept_new"
  write_listing "$work_dir/kept.timing" && mv "$tree_dir/$LISTING_NAME" "$kept_old" &&
    python3 "$source_dir/bench/change_listing.py" "$kept_old" "$kept_new"
}

measure_kept_listings() {
  if [[ ${#namespace[@]} -eq 0 ]]; then
    note "no private mount namespace: no listing of the tree for kestu-diff and kestu-export"
    return
  fi
  pin=()
  make_kept_listings || { note "the listings for kestu-diff could not be made"; return; }
  local seconds entries
  entries=$("$build_dir/bare_walk" "$tree_dir")
  rows=()
  add_row "kestu-diff OLD NEW" run_kestu_diff run_diff
  printf '\n== kestu-diff of two listings of the tree (%s lines each, the second with 1 %% of the\n   files changed); load before: %s\n' \
    "$(wc -l <"$kept_old")" "$(load)"
  measure_rows kept-diff "$rounds"
  print_table kept-diff "diff OLD NEW" "$entries" entry entries
  read -r -a seconds <<<"$(awk '{print $2}' "$work_dir/kept-diff.0" | spread_of)"
  printf "diff OLD NEW: median %.3f s, spread %.3f-%.3f s\n" "${seconds[@]}"
  printf 'kestu-diff found: %s\n' "$(grep -a '^Files:' "$work_dir/kestu-diff.out")"

  rows=()
  add_row "kestu-export --csv" run_kestu_export run_grep_count
  printf '\n== kestu-export --csv of the first listing; load before: %s\n' "$(load)"
  measure_rows kept-export "$rounds"
  print_table kept-export "grep -c on the listing" "$entries" entry entries
  read -r -a seconds <<<"$(awk '{print $2}' "$work_dir/kept-export.0" | spread_of)"
  printf "grep -c: median %.3f s, spread %.3f-%.3f s\n" "${seconds[@]}"
}

# ---------------------------------------------------------------- the companions
# The commands that read a kept listing, each beside the sub-listing's scan
# of the same listing (kestu LISTING -n MASK), the least a reader of it does:
# kestu-export --csv, kestu-diff of the listing with itself, kestu-map's
# page of it, and kestu-catalog add into a catalogue made afresh.

run_sublisting_kept() { sublisting_name=${kept_old##*/} run_sublisting "$1"; }
run_kestu_diff_itself() {
  "${timed[@]}" "$1" "$build_dir/kestu-diff" "$kept_old" "$kept_old" >/dev/null 2>>"$work_dir/kestu.err"
  (($? <= 1))
}
run_kestu_map_kept() {
  "${timed[@]}" "$1" "$build_dir/kestu-map" "$kept_old" -o "$work_dir/companion.html" 2>>"$work_dir/kestu.err"
}
run_catalog_add_kept() {
  rm -f "$work_dir/companion.db"*
  "${timed[@]}" "$1" "$build_dir/kestu-catalog" --catalog "$work_dir/companion.db" add "$kept_old" \
    >/dev/null 2>>"$work_dir/kestu.err"
}

measure_companions() {
  [[ -s $kept_old ]] || return
  if ! cmake --build "$build_dir" -j"$cores" --target kestu-map >>"$work_dir/build.log" 2>&1; then
    note "kestu-map did not build; the companions' table is left out"
    return
  fi
  rows=()
  add_row "kestu-export --csv" run_kestu_export run_sublisting_kept
  add_row "kestu-diff LISTING LISTING" run_kestu_diff_itself run_sublisting_kept
  add_row "kestu-map LISTING -o PAGE" run_kestu_map_kept run_sublisting_kept
  add_row "kestu-catalog add LISTING" run_catalog_add_kept run_sublisting_kept
  printf '\n== The companions on %s (%s lines) beside its sub-listing for %s; load before: %s\n' \
    "${kept_old#"$base_dir"/}" "$(wc -l <"$kept_old")" "$MASK" "$(load)"
  measure_rows companions "$rounds"
  print_table companions "kestu LISTING -n $MASK" "$(grep -c $'^[0-9][0-9]*\t' "$kept_old")" line "file lines"
  read -r -a seconds <<<"$(awk '{print $2}' "$work_dir/companions.0" | spread_of)"
  printf "kestu LISTING -n %s: median %.3f s, spread %.3f-%.3f s\n" "$MASK" "${seconds[@]}"
}

# ---------------------------------------------------------------- kestu-map

# kestu-map on the listing of the FILES-file tree as kestu wrote it (or, with
# no namespace to survey in, on the generated listing): its time and peak
# memory, the page's size beside the listing's, and the browser's time to
# the first view of the page and to a zoom, from a headless run. A step of
# its own: it builds what it needs and leaves out what it cannot measure.
measure_map() {
  local listing=$listing_dir/TREE.TXT page=$work_dir/map.html record=$work_dir/map.timings
  printf '\n== kestu-map LISTING -o PAGE.html; load before: %s\n' "$(load)"
  if ! cmake --build "$build_dir" -j"$cores" --target kestu-map >>"$work_dir/build.log" 2>&1; then
    note "kestu-map did not build; its rows are left out"
    return
  fi
  if [[ ! -s $listing && ${#namespace[@]} -gt 0 ]]; then
    pin=()
    write_listing "$work_dir/check.timing" && mv "$tree_dir/$LISTING_NAME" "$listing"
  fi
  [[ -s $listing ]] || listing=$listing_dir/$LISTING_NAME
  local round
  for ((round = 1; round <= rounds; round++)); do
    "${timed[@]}" "$work_dir/map.timing" "$build_dir/kestu-map" "$listing" -o "$page" \
      2>>"$work_dir/kestu.err" || { note "kestu-map failed"; return; }
    cat "$work_dir/map.timing" >>"$record"
  done
  local listing_bytes page_bytes file_lines
  listing_bytes=$(stat -c %s "$listing")
  page_bytes=$(stat -c %s "$page")
  file_lines=$(grep -c $'^[0-9][0-9][0-9][0-9]*\t' "$listing")
  read -r -a seconds <<<"$(awk '{print $1}' "$record" | spread_of)"
  read -r -a kib <<<"$(awk '{print $2}' "$record" | spread_of)"
  printf '%-28s %s: %s files, %.1f MiB\n' "listing" "${listing#"$base_dir"/}" "$file_lines" \
    "$(awk -v b="$listing_bytes" 'BEGIN {print b / 1048576}')"
  printf '%-28s %9.3f s, spread %.3f-%.3f s, peak %d KiB (median of %d)\n' "kestu-map" \
    "${seconds[0]}" "${seconds[1]}" "${seconds[2]}" "${kib[0]}" "$rounds"
  printf '%-28s %9.1f MiB, %.3f of the listing\n' "page" \
    "$(awk -v b="$page_bytes" 'BEGIN {print b / 1048576}')" \
    "$(awk -v p="$page_bytes" -v l="$listing_bytes" 'BEGIN {print p / l}')"
  local views status=0
  views=$(python3 "$source_dir/bench/map_first_view.py" "$page" "$rounds" 2>>"$work_dir/kestu.err") ||
    status=$?
  if ((status == 3)); then
    note "no browser (chromium) here: the page's times are left out"
  elif ((status != 0)); then
    note "the browser run failed; the end of what it said:"
    tail -n 5 "$work_dir/kestu.err" >&2
  else
    read -r -a first_view <<<"$(awk '{print $1}' <<<"$views" | spread_of)"
    read -r -a zoom <<<"$(awk '{print $2}' <<<"$views" | spread_of)"
    printf '%-28s %9.0f ms, spread %.0f-%.0f ms (headless Chromium, 1200x800)\n' \
      "browser: first view" "${first_view[@]}"
    printf '%-28s %9.1f ms, spread %.1f-%.1f ms\n' "browser: zoom into largest" "${zoom[@]}"
    measure_map_redraw
  fi
}

# The page of a listing with one directory of MAP_BIG_DIRECTORY_FILES files,
# every one named (bench/make_map_listing.py): its first view and that
# directory's drawn again, each to its pixels.
measure_map_redraw() {
  local listing=$base_dir/map-big-$MAP_BIG_DIRECTORY_FILES.txt page=$work_dir/map-big.html redraws
  if [[ ! -s $listing ]] &&
     ! python3 "$source_dir/bench/make_map_listing.py" "$listing" "$MAP_BIG_DIRECTORY_FILES"; then
    note "the listing of one big directory could not be made; its redraws are left out"
    return
  fi
  if ! "$build_dir/kestu-map" "$listing" -o "$page" 2>>"$work_dir/kestu.err" ||
     ! redraws=$(python3 "$source_dir/bench/map_redraw.py" "$page" "$rounds" 2>>"$work_dir/kestu.err"); then
    note "the redraws of one big directory's page failed; the end of what was said:"
    tail -n 5 "$work_dir/kestu.err" >&2
    return
  fi
  read -r -a first_view <<<"$(awk '{print $1}' <<<"$redraws" | spread_of)"
  read -r -a big <<<"$(awk '{print $2}' <<<"$redraws" | spread_of)"
  printf '%-28s %9.1f ms, spread %.1f-%.1f ms (%d files named in BIG)\n' \
    "browser: redraw first view" "${first_view[@]}" "$MAP_BIG_DIRECTORY_FILES"
  printf '%-28s %9.1f ms, spread %.1f-%.1f ms\n' "browser: redraw BIG" "${big[@]}"
}

# ---------------------------------------------------------------- deep listings
# kestu-export, kestu-diff and kestu-map on listings of a chain of
# directories (bench/deep_listing.py), at two depths: each header holds the
# path of every name above it, so the listing grows as the square of the
# depth, and so must their times, no faster.

readonly DEEP_LISTING_DEPTHS="4000 8000"

measure_deep_listings() {
  printf '\n== Listings of a chain of directories; load before: %s\n' "$(load)"
  if ! cmake --build "$build_dir" -j"$cores" --target kestu-export kestu-diff kestu-map \
      >>"$work_dir/build.log" 2>&1; then
    note "the commands that read listings did not build; the deep listings are left out"
    return
  fi
  local depth old new megabytes command round record seconds
  for depth in $DEEP_LISTING_DEPTHS; do
    old=$work_dir/DEEP-$depth.TXT new=$work_dir/DEEP-$depth-GROWN.TXT
    python3 "$source_dir/bench/deep_listing.py" "$depth" "$old" &&
      python3 "$source_dir/bench/deep_listing.py" "$depth" "$new" --grown || return
    megabytes=$(awk -v b="$(stat -c %s "$old")" 'BEGIN {print b / 1048576}')
    for command in kestu-export kestu-diff kestu-map; do
      record=$work_dir/deep-$command-$depth
      for ((round = 1; round <= rounds; round++)); do
        case $command in
          kestu-export) "${timed[@]}" "$record.timing" "$build_dir/kestu-export" "$new" >/dev/null ;;
          kestu-diff) "${timed[@]}" "$record.timing" "$build_dir/kestu-diff" "$old" "$new" >/dev/null ;;
          kestu-map) "${timed[@]}" "$record.timing" "$build_dir/kestu-map" "$old" "$new" -o "$work_dir/deep.html" ;;
        esac
        (($? <= 1)) || { note "$command failed on the chain of $depth"; return; }
        cat "$record.timing" >>"$record"
      done
      read -r -a seconds <<<"$(awk '{print $1}' "$record" | spread_of)"
      printf '%-28s %9.3f s, spread %.3f-%.3f s, %.1f ms per MiB of listing (%d levels, %.1f MiB)\n' \
        "$command" "${seconds[@]}" "$(awk -v s="${seconds[0]}" -v m="$megabytes" 'BEGIN {print s * 1000 / m}')" \
        "$depth" "$megabytes"
    done
    rm -f "$old" "$new" "$work_dir/deep.html"
  done
}

# ---------------------------------------------------------------- kestu-catalog
# A catalogue of KESTU_BENCH_CATALOG listings of the tree at FILES/10 files,
# ten volumes of them, each listing the one before with 1 % of its files
# changed (bench/change_listing.py), so that most names recur as in a real
# catalogue: find beside grep -F over the same listing files find reads
# (every listing for --all, the newest of each volume for find without it)
# and plocate on the same paths; find --all on a catalogue of the first ten
# listings alone, for its memory beside the whole catalogue's; add beside
# kestu-export --csv of the FILES-file listing, the catalogue's size beside
# the listings'.

catalog_listings=${KESTU_BENCH_CATALOG-100}
catalog_dir=$base_dir/catalog-$catalog_listings
catalog_db=$work_dir/catalog.db
small_catalog_db=$work_dir/catalog-10.db
newest_listings=()  # the newest listing file of each volume, as the catalogue has them
small_listings=()   # the listings of the small catalogue
readonly CATALOG_MASKS="QZXQZ MAIN~1 NEW0012 INVOIC .EXE 0000"

make_catalog_listings() {
  local small_tree=$base_dir/tree-$((file_count / 10)) i previous next
  [[ -s $catalog_dir/L$(printf %03d $((catalog_listings - 1))).TXT ]] && return 0
  python3 "$source_dir/bench/make_tree.py" "$small_tree" $((file_count / 10)) >&2 || return 1
  mkdir -p "$catalog_dir"
  local saved_tree=$tree_dir
  tree_dir=$small_tree
  rm -f "$tree_dir/$LISTING_NAME"
  pin=()
  write_listing "$work_dir/catalog.timing" && mv "$tree_dir/$LISTING_NAME" "$catalog_dir/L000.TXT"
  local status=$?
  tree_dir=$saved_tree
  ((status == 0)) || return 1
  for ((i = 1; i < catalog_listings; i++)); do
    previous=$catalog_dir/L$(printf %03d $((i - 1))).TXT next=$catalog_dir/L$(printf %03d "$i").TXT
    python3 "$source_dir/bench/change_listing.py" --seed "$i" "$previous" "$next" 2>/dev/null || return 1
  done
}

# The listings' paths, one a line, as plocate indexes paths: LISTING/PATH.
make_plocate_db() {
  local listing
  command -v plocate-build >/dev/null || return 1
  for listing in "$catalog_dir"/L*.TXT; do
    "$build_dir/kestu-export" --csv "$listing" |
      awk -F, -v l="$(basename "$listing" .TXT)" 'NR > 1 && $1 == "file" {gsub(/\\/, "/", $2); print l "/" substr($2, 4)}'
  done >"$work_dir/paths.txt" && plocate-build -l no -p "$work_dir/paths.txt" "$work_dir/plocate.db"
}

run_catalog_find() {
  "${timed[@]}" "$1" sh -c '"$1" --catalog "$2" find --all -- "$3" | cat >/dev/null' sh "$build_dir/kestu-catalog" \
    "$catalog_db" "$catalog_mask"
  (($? <= 1))
}
run_catalog_find_newest() {
  "${timed[@]}" "$1" sh -c '"$1" --catalog "$2" find -- "$3" | cat >/dev/null' sh "$build_dir/kestu-catalog" \
    "$catalog_db" "$catalog_mask"
  (($? <= 1))
}
run_catalog_find_small() {
  "${timed[@]}" "$1" sh -c '"$1" --catalog "$2" find --all -- "$3" | cat >/dev/null' sh "$build_dir/kestu-catalog" \
    "$small_catalog_db" "$catalog_mask"
  (($? <= 1))
}
grep_files() {
  "${timed[@]}" "$1" sh -c 'mask=$1; shift; grep -F -- "$mask" "$@" | cat >/dev/null' sh "$catalog_mask" "${@:2}"
  (($? <= 1))
}
run_grep_listings() { grep_files "$1" "$catalog_dir"/L*.TXT; }
run_grep_newest() { grep_files "$1" "${newest_listings[@]}"; }
run_grep_small() { grep_files "$1" "${small_listings[@]}"; }
run_plocate() {
  "${timed[@]}" "$1" sh -c 'plocate -d "$1" -- "$2" | cat >/dev/null' sh "$work_dir/plocate.db" "$catalog_mask"
  (($? <= 1))
}
run_catalog_add_big() {
  rm -f "$work_dir/big.db"*
  "${timed[@]}" "$1" "$build_dir/kestu-catalog" --catalog "$work_dir/big.db" add "$kept_old" >/dev/null \
    2>>"$work_dir/kestu.err"
}

measure_catalog() {
  ((catalog_listings > 0)) || return
  if [[ ${#namespace[@]} -eq 0 ]]; then
    note "no private mount namespace: no listings of the tree for kestu-catalog"
    return
  fi
  make_catalog_listings || { note "the catalogue's listings could not be made"; return; }
  local listing start end listing_bytes lines seconds kib
  rm -f "$catalog_db"*
  start=$(date +%s.%N)
  for listing in "$catalog_dir"/L*.TXT; do
    local number=${listing##*/L}
    number=$((10#${number%.TXT}))
    "${timed[@]}" "$work_dir/add.timing" "$build_dir/kestu-catalog" --catalog "$catalog_db" add \
      --volume "DISK$((number / 10))" "$listing" >/dev/null 2>>"$work_dir/kestu.err" ||
      { note "kestu-catalog add $listing failed"; return; }
    cat "$work_dir/add.timing" >>"$work_dir/catalog-adds"
  done
  end=$(date +%s.%N)
  listing_bytes=$(cat "$catalog_dir"/L*.TXT | wc -c)
  lines=$(cat "$catalog_dir"/L*.TXT | wc -l)
  printf '\n== kestu-catalog: %s listings of %s files, 10 volumes (%s lines, %.1f MiB); load before: %s\n' \
    "$catalog_listings" $((file_count / 10)) "$lines" "$(awk -v b="$listing_bytes" 'BEGIN {print b / 1048576}')" "$(load)"
  read -r -a seconds <<<"$(awk '{print $1}' "$work_dir/catalog-adds" | spread_of)"
  read -r -a kib <<<"$(awk '{print $2}' "$work_dir/catalog-adds" | spread_of)"
  printf '%-28s %.1f s in all; each: median %.3f s, spread %.3f-%.3f s, peak %d KiB\n' "add, one listing at a time" \
    "$(awk -v s="$start" -v e="$end" 'BEGIN {print e - s}')" "${seconds[@]}" "${kib[2]}"
  printf '%-28s %.1f MiB, %.3f of the listings (WAL checkpointed)\n' "catalogue file" \
    "$(awk -v b="$(stat -c %s "$catalog_db")" 'BEGIN {print b / 1048576}')" \
    "$(awk -v c="$(stat -c %s "$catalog_db")" -v l="$listing_bytes" 'BEGIN {print c / l}')"
  # What find reads by default: the first listing named under each volume.
  mapfile -t newest_listings < <("$build_dir/kestu-catalog" --catalog "$catalog_db" volumes |
    awk -v dir="$catalog_dir" '/^[^ ]/ {first = 1; next} first {print dir "/" $2; first = 0}')
  small_listings=("$catalog_dir"/L00[0-9].TXT)
  rm -f "$small_catalog_db"*
  "$build_dir/kestu-catalog" --catalog "$small_catalog_db" add "${small_listings[@]}" >/dev/null \
    2>>"$work_dir/kestu.err" || { note "the catalogue of ten listings could not be made"; return; }
  local has_plocate=0
  make_plocate_db 2>>"$work_dir/kestu.err" && has_plocate=1
  [[ $has_plocate -eq 1 ]] || note "no plocate here: its rows are left out"
  for catalog_mask in $CATALOG_MASKS; do
    rows=()
    add_row "find --all $catalog_mask" run_catalog_find run_grep_listings
    add_row "find $catalog_mask (newest)" run_catalog_find_newest run_grep_newest
    add_row "find --all, 10 listings" run_catalog_find_small run_grep_small
    [[ $has_plocate -eq 1 ]] && add_row "plocate $catalog_mask" run_plocate run_grep_listings
    printf '\n-- mask %s: %s of the %s lines hold it, %s of the %s of the newest listings (grep -F)\n' \
      "$catalog_mask" "$(cat "$catalog_dir"/L*.TXT | grep -c -F -- "$catalog_mask")" "$lines" \
      "$(cat "${newest_listings[@]}" | grep -c -F -- "$catalog_mask")" "$(cat "${newest_listings[@]}" | wc -l)"
    measure_rows "catalog-$catalog_mask" "$rounds"
    print_table "catalog-$catalog_mask" \
      "grep -F MASK | cat over the listing files the row reads (all ${catalog_listings} for --all and plocate, the ${#newest_listings[@]} newest for find, the first ten for 10 listings)" \
      "$((file_count / 10))" line "lines of the largest listing"
  done
  if [[ -s $kept_old ]]; then
    rows=()
    add_row "add of the $file_count-file listing" run_catalog_add_big run_kestu_export
    printf '\n== kestu-catalog add of %s (%s lines) beside kestu-export --csv of it; load before: %s\n' \
      "${kept_old#"$base_dir"/}" "$(wc -l <"$kept_old")" "$(load)"
    measure_rows catalog-add "$rounds"
    print_table catalog-add "kestu-export --csv LISTING" "$(grep -c $'^[0-9][0-9]*\t' "$kept_old")" line "file lines"
    printf '%-28s %.1f MiB, %.3f of the listing\n' "its catalogue file" \
      "$(awk -v b="$(stat -c %s "$work_dir/big.db")" 'BEGIN {print b / 1048576}')" \
      "$(awk -v c="$(stat -c %s "$work_dir/big.db")" -v l="$(stat -c %s "$kept_old")" 'BEGIN {print c / l}')"
  fi
}

# ---------------------------------------------------------------- the steps
# Each step measures one thing and prints its tables; main runs them in turn.

print_header() {
  printf 'KESTU benchmark: %s entries (%s files, %s directories) in %s\n' "$entry_count" \
    "$file_count" "$directory_count" "$tree_dir"
  printf 'machine: %s cores, %s, %s filesystem, %s rounds warm, %s cold\n' "$cores" "$(uname -sr)" \
    "$(findmnt -n -o FSTYPE -T "$tree_dir" 2>/dev/null || stat -f -c %T "$tree_dir")" \
    "$([[ ${KESTU_BENCH_COLD_ONLY-0} == 1 ]] && echo none || echo "$rounds")" \
    "$([[ -z $cold_left_out ]] && echo "$cold_rounds" || echo "none ($cold_left_out)")"
}

measure_survey_warm() {
  local setting
  for setting in all two; do
    use_setting "$setting"
    survey_rows
    measure_rows "$setting" "$rounds"
    print_table "$setting" "bare walk, 1 thread" "$entry_count" entry entries
    # The walk of as many threads as the setting has cores is the warm limit.
    print_round_ratio "$setting" "kestu NAME, default" run_kestu_default \
      "bare walk, $thread_count threads" run_bare_walk_threads
    [[ ${#namespace[@]} -gt 0 ]] && measure_warm_spread "$setting"
    printf 'load after: %s\n' "$(load)"
  done
  pin=()
}

# How steady kestu is warm: SPREAD_RUNS runs in a row with its default
# workers, the slowest over the fastest.
readonly SPREAD_RUNS=7
measure_warm_spread() {
  local record=$work_dir/spread-$1 run
  for ((run = 1; run <= SPREAD_RUNS; run++)); do
    run_kestu_default "$work_dir/spread.timing" || { note "kestu failed in the spread's runs"; return; }
    cat "$work_dir/spread.timing" >>"$record"
  done
  awk -v n="$SPREAD_RUNS" 'NR == 1 || $1 < min {min = $1} NR == 1 || $1 > max {max = $1}
    END {printf "kestu NAME, default, %d warm runs in a row: slowest over fastest %.2fx (%.3f-%.3f s)\n", n, max / min, min, max}' "$record"
}

# The other trees, each in its turn as tree_dir; the main tree's again after.
measure_other_trees() {
  local main_tree=$tree_dir main_entry_count=$entry_count size
  measure_other_tree "Colliding long names, all cores" long-names \
    "$base_dir/long-names-$LONG_NAME_COUNT"
  measure_other_tree "Empty directories, all cores" empty-dirs \
    "$base_dir/empty-dirs-$EMPTY_DIRECTORY_COUNT"
  for size in $other_sizes; do
    measure_other_tree "The tree at $size files, all cores" "size-$size" "$base_dir/tree-$size"
  done
  tree_dir=$main_tree entry_count=$main_entry_count
}

measure_sublisting() {
  rows=()
  add_row "kestu NAME -n $MASK" run_sublisting run_grep_awk
  printf '\n== Sub-listing of %s lines for %s (%s of them match); load before: %s\n' \
    "$file_count" "$MASK" "$(grep -c -F "$MASK" "$listing_dir/$LISTING_NAME")" "$(load)"
  measure_rows sublisting "$SUBLISTING_ROUNDS"
  check_sublisting
  print_table sublisting "grep -F $MASK | awk '{s+=\$3}'" "$file_count" line lines
  read -r -a grep_seconds <<<"$(awk '{print $2}' "$work_dir/sublisting.0" | spread_of)"
  printf "grep -F %s | awk: median %.3f s, spread %.3f-%.3f s\n" "$MASK" "${grep_seconds[@]}"
}

# Last, as it leaves the caches cold: every run, the reference's too, starts
# right after the page, dentry and inode caches were dropped.
measure_survey_cold() {
  if [[ -n $cold_left_out ]]; then
    printf '\n== Cold cache: left out (%s)\n' "$cold_left_out"
    return
  fi
  local setting
  cache=cold
  for setting in all two; do
    use_setting "$setting" "Cold cache, "
    cold_survey_rows
    measure_rows "cold-$setting" "$cold_rounds"
    print_table "cold-$setting" "cold bare walk, 1 thread" "$entry_count" entry entries
    print_round_ratio "cold-$setting" "kestu NAME, default" run_kestu_default gdu run_gdu
    printf 'load after: %s\n' "$(load)"
  done
  cache=warm pin=()
}

main() {
  install_peers
  build_tools
  make_inputs
  choose_namespace
  choose_cold
  note "warming the cache"
  entry_count=$("$build_dir/bare_walk" "$tree_dir")
  directory_count="?"
  [[ ${#namespace[@]} -gt 0 ]] && check_listing
  print_header
  if [[ ${KESTU_BENCH_CATALOG_ONLY-0} == 1 ]]; then
    [[ -s $kept_old ]] || make_kept_listings
    measure_catalog
    return
  fi
  if [[ ${KESTU_BENCH_COLD_ONLY-0} == 1 ]]; then
    measure_survey_cold
    return
  fi
  measure_survey_warm
  measure_other_trees
  measure_sublisting
  measure_kept_listings
  measure_companions
  measure_map
  measure_deep_listings
  measure_catalog
  measure_survey_cold
}

main
exit 0
