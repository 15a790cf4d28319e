#!/usr/bin/env bash
# The TMPDIR check passes a script that makes its scratch folder inside the
# one its trap removes, and fails, naming what was left, on the shape of
# the old recipes test, which made a second folder beside it.
#   bash tmpdir_test.sh SOURCE-DIR
set -u
check=$1/tools/tmpdir.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/inside.sh" <<'SCRIPT'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/snapshot"
SCRIPT
cat >"$scratch/beside.sh" <<'SCRIPT'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
snapshot=$(mktemp -d)
echo "$snapshot" >"$work/name"
SCRIPT
if ! out=$(bash "$check" bash "$scratch/inside.sh"); then
  printf 'the check failed a script that leaves nothing:\n%s\n' "$out"
  exit 1
fi
if out=$(bash "$check" bash "$scratch/beside.sh"); then
  echo "the check passed a script that leaves a folder in TMPDIR"
  exit 1
fi
if [[ $out != tmp.*$'\n'"tmpdir: bash left the above in its TMPDIR" ]]; then
  printf 'the check said:\n%s\n' "$out"
  exit 1
fi
if bash "$check" false >/dev/null; then
  echo "the check passed a command that failed"
  exit 1
fi
echo "tmpdir: a script that leaves its TMPDIR as it found it passes; one that leaves a folder fails"
