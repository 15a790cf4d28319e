#!/usr/bin/env bash
# Runs COMMAND with a TMPDIR of its own, a fresh folder, and fails where the
# command failed or left anything there, naming what it left. With --owner
# USER the folder is that user's (for a run as USER); otherwise it is
# root's alone to write in where this runs as root, so that a test that
# needs to write there must say so by failing.
# Usage: tools/tmpdir.sh [--owner USER] COMMAND...
set -euo pipefail
# COMMAND may be one of the scripts' shared functions (ctest_run, suite).
source "$(dirname "$0")/common.sh"
owner=
if [ "${1:-}" = --owner ]; then owner=$2; shift 2; fi
dir=$(mktemp -d)
chmod 0755 "$dir"
[ -z "$owner" ] || chown "$owner" "$dir"
status=0
TMPDIR=$dir "$@" || status=$?
left=$(ls -A "$dir")
rm -rf "$dir"
if [ -n "$left" ]; then
  printf '%s\n' "$left"
  echo "tmpdir: $1 left the above in its TMPDIR"
  exit 1
fi
exit "$status"
