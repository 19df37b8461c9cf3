#!/usr/bin/env bash
# The release check, from the top of the repository: the fuzz targets for a
# short while, then the Debian package built, installed, tried and removed
# (.ci/check_package). Installs what it needs that is missing, and needs root
# (or sudo) for that and for the package.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install_deps.sh release
fuzz/run_fuzz.sh 20
.ci/check_package
