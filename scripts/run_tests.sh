#!/usr/bin/env bash
# Every check of KESTU, from the top of the repository, as CI runs it:
# installs what is missing, then runs the suite (scripts/run_suite.sh: the
# tests under the sanitizers) and the release check (scripts/check_release.sh:
# fuzzing, the Debian package installed and removed). Each can be run alone.
# CI=true makes the end-to-end tests fail where they would skip.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install_deps.sh test
scripts/run_suite.sh
scripts/check_release.sh
echo "run_tests: the suite and the release check passed"
