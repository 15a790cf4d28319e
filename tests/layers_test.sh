#!/usr/bin/env bash
# The layer check passes on this clone, and fails, naming the line, on a
# copy of it where one header of the system layer includes the placing.
#   bash layers_test.sh SOURCE-DIR
set -u
source_dir=$1
check=$source_dir/tools/layers.sh
if ! out=$(bash "$check" "$source_dir"); then
  printf 'the clone has an include that points up:\n%s\n' "$out"
  exit 1
fi
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
for room in text os place picture cli thumb; do
  cp -R "$source_dir/$room" "$copy/"
done
printf '#include "place/steps.h"\n' >>"$copy/os/os.h"
want='os/os.h: #include "place/steps.h" points up, from os to place'
if out=$(bash "$check" "$copy"); then
  echo "an include from os to place passed the check"
  exit 1
fi
if [ "$out" != "$want" ]; then
  printf 'the check said:\n%s\ninstead of:\n%s\n' "$out" "$want"
  exit 1
fi
echo "layers: the clone points only down; an include that points up fails"
