#!/usr/bin/env bash
# Fails on an #include that points up. The rooms, lowest first: a file may
# include its own room and any room below it, never one above.
#   text     plain text rules: UTF-8, UTF-16, what a terminal may be shown
#   os       the system's services
#   place    putting a file in place: the portable sequence and its steps
#   picture  the VMS format and the name rules
#   cli      the command line, the messages, the entry points
#   thumb    the thumbnailer: its decoding and its run
# Usage: tools/layers.sh [ROOT]   (ROOT defaults to this clone)
set -euo pipefail
root=${1:-$(dirname "$0")/..}
rooms=(text os place picture cli thumb)
status=0
for level in "${!rooms[@]}"; do
  room=${rooms[$level]}
  [ -d "$root/$room" ] || continue
  for file in "$root/$room"/*; do
    [ -f "$file" ] || continue
    # A here-string, not a process substitution: without /proc there is no
    # /dev/fd.
    includes=$(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$file" || true)
    [ -n "$includes" ] || continue
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%/*}
      for above in $(seq $((level + 1)) $((${#rooms[@]} - 1))); do
        if [ "$target" = "${rooms[$above]}" ]; then
          echo "${file#"$root"/}: $line points up, from $room to $target"
          status=1
        fi
      done
    done <<<"$includes"
  done
done
exit "$status"
