#!/usr/bin/env bash
# Installs from Debian's packages what KESTU needs, and only what is missing:
# nothing is touched on a machine that has it all.
#
# usage: scripts/install_deps.sh build|release|test
#   build    what building and running kestu needs
#   release  that, and what the package check needs
#   test     that, and what the tests (python3 reads an export back; node and
#            chromium run kestu-map's layout and pages; clang checks the locking)
#            and the man page check need
set -euo pipefail

# kestu-catalog keeps its catalogue in SQLite, linked as Debian's library.
build_packages=(cmake make g++ libsqlite3-dev)
release_packages=("${build_packages[@]}" dpkg-dev gzip man-db)
test_packages=("${build_packages[@]}" libgtest-dev libgmock-dev util-linux groff-base man-db
               dpkg-dev gzip python3)
# The programs built with clang, whose analysis checks the read-ahead's locks.
test_packages+=(clang)
# kestu-map's tests: its layout under node, its pages in a headless browser.
test_packages+=(nodejs chromium)

case "${1:-}" in
  build) packages=("${build_packages[@]}") ;;
  release) packages=("${release_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *)
    echo "usage: $0 build|release|test" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "install_deps: installing ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install_deps: ${missing[*]} missing, and installing them needs root" >&2
    exit 1
  fi
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
