#!/usr/bin/env bash
# Every test of KESTU, from the top of the repository: installs what is
# missing, runs the fuzz targets for a short while, builds, installs and
# removes the Debian package, runs the read-ahead tests under ThreadSanitizer,
# then builds with the sanitizers and runs the
# unit, end-to-end and dialog tests, whose summary closes the output.
# CI=true makes the end-to-end tests fail where they would skip.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install_deps.sh test
fuzz/run_fuzz.sh 20
.ci/check_package
cmake --preset tsan
cmake --build --preset tsan -j"$(nproc)" --target kestu_tests
ctest --preset tsan
cmake --preset sanitize
cmake --build --preset sanitize -j"$(nproc)"
ctest --preset sanitize
