#!/usr/bin/env bash
# Fails on a pipeline whose reader may leave before its writer is done:
# `grep -q`, `grep -m`, `head` and `read` stop at what they need, the writer
# then dies of SIGPIPE on its next write, and under pipefail the pipeline
# fails now and then, by timing alone. Test a variable or a here-string
# instead, or let the reader read all (`grep -m 1 PATTERN FILE`, no pipe).
# A pipe that ends a line counts with the line that follows it.
# Usage: tools/pipes.sh [ROOT]   (ROOT defaults to this clone)
set -euo pipefail
root=${1:-$(dirname "$0")/..}
status=0
for file in "$root"/.ci/* "$root"/*/*.sh; do
  # This file's patterns would name themselves.
  [ -f "$file" ] && [ "${file##*/}" != pipes.sh ] || continue
  case $file in
    *.sh) ;;
    *) [[ $(head -c 64 "$file") == '#!'*sh* ]] || continue ;;
  esac
  found=$(awk '
    # Comments are not code: a line that starts with # is passed over.
    /^[[:space:]]*#/ { next }
    {
      if (held == "") first = FNR
      line = held $0
      if (line ~ /\|[[:space:]]*(\\)?$/ && line !~ /\|\|[[:space:]]*(\\)?$/) {
        sub(/[[:space:]]*\\$/, "", line)
        held = line " "
        next
      }
      held = ""
      text = line
      # Mark each "||" so that only a lone "|" is read as a pipe.
      gsub(/\|\|/, "\001", line)
      # The first letter of each reader in brackets: no such pipe here.
      if (line ~ /\|[[:space:]]*([g]rep[[:space:]]+(-[a-zA-Z]*[qm][a-zA-Z]*|--quiet|--max-count)|[h]ead|[r]ead)([[:space:]]|$|\))/) {
        print first ": " text
      }
    }' "$file")
  [ -n "$found" ] || continue
  while IFS= read -r hit; do
    echo "${file#"$root"/}:$hit"
  done <<<"$found"
  status=1
done
exit "$status"
