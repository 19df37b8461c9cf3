#!/usr/bin/env bash
# The suite, from the top of the repository: the unit, end-to-end and dialog
# tests and the man page check, under ThreadSanitizer, then the programs
# built with clang's check of the locking, then the tests under
# AddressSanitizer and UBSan, whose summary closes the output. Installs
# nothing (scripts/install_deps.sh test does) and needs no root where the
# machine allows user namespaces; the end-to-end tests that cannot run say
# what they need when they skip, and CI=true makes them fail instead.
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: every core),
# CTEST_PARALLEL_LEVEL the tests' (default: one at a time).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

run_preset() {
  cmake --preset "$1"
  cmake --build --preset "$1"
  ctest --preset "$1"
}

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
run_preset tsan

# The programs built with clang, whose analysis checks every use of the
# read-ahead's lock against what it guards: a use it cannot prove sound
# fails the build.
cmake --preset thread-safety
cmake --build --preset thread-safety

run_preset sanitize
