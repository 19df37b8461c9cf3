#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while,
# starting from the seeds in fuzz/corpus. Fails when a target finds a fault;
# the input that shows it is left as crash-* in the build directory.
#
# usage: fuzz/run_fuzz.sh [SECONDS]   (each target; default 20)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-20}
build_dir=build-fuzz
targets=(listing_reader_fuzz short_names_fuzz kept_listing_fuzz listing_names_fuzz)

missing=()
for tool in clang++:clang cmake:cmake make:make; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "run_fuzz: installing ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTU_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=0
# The targets run at once, one process each, every one for the whole time.
fuzzing=()
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/${target%_fuzz}
  # New inputs go to a scratch corpus, so the committed seeds stay as they are.
  scratch=$build_dir/corpus-${target%_fuzz}
  mkdir -p "$scratch"
  echo "run_fuzz: $target for $seconds s"
  (cd "$build_dir" && exec "./$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "corpus-${target%_fuzz}" "../$corpus" 2>"$target.log") &
  fuzzing+=("$!")
done
found=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${fuzzing[$i]}"; then
    grep -E '^stat::number_of_executed_runs|^Done' "$build_dir/$target.log" | sed "s/^/run_fuzz: $target: /" || true
  else
    tail -n 30 "$build_dir/$target.log" >&2
    echo "run_fuzz: $target found a fault (see $build_dir/$target.log)" >&2
    found+=("$target")
  fi
done
[ "${#found[@]}" -eq 0 ] || exit 1
echo "run_fuzz: no fault found"
