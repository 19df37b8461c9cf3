#!/usr/bin/env bash
# The suite, from the top of the repository: the unit, end-to-end and dialog
# tests and the man page check, under ThreadSanitizer, then the programs
# built with clang's check of the locking, then the tests under
# AddressSanitizer and UBSan, whose summary closes the output. Installs
# nothing (scripts/install_deps.sh test does) and needs no root where the
# machine allows user namespaces; the end-to-end tests that cannot run say
# what they need when they skip, and CI=true makes them fail instead.
# CMAKE_BUILD_PARALLEL_LEVEL sets each build's jobs, CTEST_PARALLEL_LEVEL
# the tests' (default: every core, for both).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# The trees: the tests under ThreadSanitizer, the programs built with
# clang, whose analysis checks every use of the read-ahead's locks against
# what it guards (a use it cannot prove sound fails the build), and the
# tests under AddressSanitizer and UBSan.
presets=(tsan thread-safety sanitize)
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
done

# The three build at once, each into a log of its own, shown when that
# build fails. Each build is a process group of its own, stopped whole if
# the suite ends early.
set -m
builds=()
trap 'for build in "${builds[@]}"; do kill -- "-$build" 2>/dev/null || true; done' EXIT
for preset in "${presets[@]}"; do
  cmake --build --preset "$preset" >"build-$preset/suite-build.log" 2>&1 &
  builds+=("$!")
done
echo "run_suite: building ${presets[*]} at once (build-*/suite-build.log)"
failed=()
for i in "${!presets[@]}"; do
  if ! wait "${builds[$i]}"; then
    cat "build-${presets[$i]}/suite-build.log" >&2
    failed+=("${presets[$i]}")
  fi
done
set +m
if [ "${#failed[@]}" -gt 0 ]; then
  echo "run_suite: the build failed: ${failed[*]}" >&2
  exit 1
fi

# Every test under ThreadSanitizer, the end-to-end ones too, since the
# program's own read-ahead threads run in them. Three cannot run under it and
# are left out (CMakePresets.json):
# - kestu-dir on a machine without user namespaces, and a file's owner as a
#   user namespace shows it: the test's child must make a user namespace,
#   which a process of more than one thread cannot, and the runtime keeps a
#   thread of its own in every process;
# - a question that reads raw again after a stop: the runtime holds a
#   signal's handler until the call it interrupted returns, and the handler
#   that makes the terminal raw again interrupts the read of the answer,
#   which the kernel restarts.
ctest --preset tsan
ctest --preset sanitize
