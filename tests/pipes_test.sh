#!/usr/bin/env bash
# The pipeline check passes on this clone, and fails, naming the line, on a
# copy of its scripts where one pipeline ends in `grep -q`, and on one where
# a pipe at a line's end leads to `head` on the next.
#   bash pipes_test.sh SOURCE-DIR
set -u
source_dir=$1
check=$source_dir/tools/pipes.sh
if ! out=$(bash "$check" "$source_dir"); then
  printf 'the clone has a pipeline whose reader may leave first:\n%s\n' "$out"
  exit 1
fi
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir "$copy/tools"
expect() { # LINE WANT: LINE added to a copy of common.sh fails with WANT
  cp "$source_dir/tools/common.sh" "$copy/tools/common.sh"
  printf '%s\n' "$1" >>"$copy/tools/common.sh"
  local out
  if out=$(bash "$check" "$copy"); then
    printf 'the check passed a copy with the line:\n%s\n' "$1"
    exit 1
  fi
  if [ "$out" != "$2" ]; then
    printf 'the check said:\n%s\ninstead of:\n%s\n' "$out" "$2"
    exit 1
  fi
}
# The pipe is a variable here, so that these lines are no such pipeline.
p='|'
line=$(($(wc -l <"$source_dir/tools/common.sh") + 1))
expect "strings x $p grep -q UTF-8 || exit 1" "tools/common.sh:$line: strings x $p grep -q UTF-8 || exit 1"
expect "sed -n p x $p"$'\n'"  head -1" "tools/common.sh:$line: sed -n p x $p   head -1"
echo "pipes: no reader leaves its writer early; a grep -q or a head on the next line fails"
