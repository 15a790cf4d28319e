#!/usr/bin/env bash
# The suite killed while one of its cases has a bindfs layer mounted: the
# layer's daemon ends and the layer is unmounted, within 10 s, though the
# case never got to its own clean-up. The tool is a stand-in that says
# where it runs, in the layer, and waits to be killed.
#   bash daemons_test.sh PROGRAM-TESTS
# Skips (77) without root, bindfs or /dev/fuse, or where the case skips.
set -u
binary=$1
skip() { echo "needs: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "root"
command -v bindfs >/dev/null || skip "bindfs"
[ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "/dev/fuse"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
mkdir -m 0755 "$scratch/tmp"
cat >"$scratch/tool" <<SCRIPT
#!/bin/sh
echo \$\$ >"$scratch/pid"
pwd >"$scratch/where"
exec sleep 600
SCRIPT
chmod 0755 "$scratch/tool"
TMPDIR=$scratch/tmp VANTREL_TOOL=$scratch/tool "$binary" --gtest_filter='HiddenLists.*' \
  >"$scratch/log" 2>&1 &
suite=$!
until [ -s "$scratch/where" ]; do
  if ! kill -0 "$suite" 2>/dev/null; then
    # The case skipped: its needs are this test's.
    grep -m 1 '^needs: ' "$scratch/log" && exit 77
    cat "$scratch/log"
    echo "the case ended without its layer"
    exit 1
  fi
  sleep 0.05
done
layer=$(cat "$scratch/where")
kill -KILL "$suite"
wait "$suite" 2>/dev/null
kill -KILL "$(cat "$scratch/pid")"
mounted() { awk -v p="$layer" '$5 == p { found = 1 } END { exit !found }' /proc/self/mountinfo; }
running() { pgrep -f "bindfs .*$layer" >/dev/null; }
for _ in $(seq 200); do
  if ! mounted && ! running; then
    echo "the killed suite's layer at $layer is gone, and its daemon with it"
    exit 0
  fi
  sleep 0.05
done
mounted && echo "the layer at $layer is still mounted"
running && echo "its bindfs still runs: $(pgrep -a -f "bindfs .*$layer")"
umount -l "$layer" 2>/dev/null
pkill -f "bindfs .*$layer"
exit 1
