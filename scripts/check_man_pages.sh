#!/usr/bin/env bash
# Renders each man page given with groff (all warnings on) and with man, and
# fails when either says anything on standard error.
#
# usage: scripts/check_man_pages.sh PAGE...
set -uo pipefail

status=0
for page in "$@"; do
  warnings=$(groff -man -ww -Tutf8 -z "$page" 2>&1 >/dev/null)
  if command -v man >/dev/null; then
    warnings+=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  fi
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
done
exit $status
