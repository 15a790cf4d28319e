#!/usr/bin/env bash
# The README's loops over many files, run as they stand on a folder that
# holds a picture stored under a name that looks like an option (-h.vms), a
# file that is not a picture, one whose name is a terminal's title and
# colour sequence, a short one, and two that store the same name; and the
# manual's copies of the loops are the README's.
#
# Usage: recipes_test.sh MANUAL TOOL
set -euo pipefail
here=$(dirname "$0")
source "$here/../tools/common.sh"
manual=$1
tool=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "recipes: $*"; exit 1; }

block() { readme_block "recipe: $1"; } # NAME
# The manual's example number N (from .EX to .EE), its escapes undone.
man_block() { # N
  sed -n '/^\.EX$/,/^\.EE$/p' "$manual" | awk -v n="$1" '
    /^\.EX$/ { count++; next } /^\.EE$/ { next } count == n { print }' |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\en/\\n/g'
}

# A folder as a batch finds it, and the tool on PATH as "vantrel". A
# camera's card names its files in capitals.
mkdir -p "$work/bin" "$work/batch"
ln -s "$tool" "$work/bin/vantrel"
cd "$work/batch"
printf 'first' | bash "$here/make_vms.sh" 'image/png same.png' >a.vms
printf 'second' | bash "$here/make_vms.sh" 'image/png same.png' >b.vms
printf 'dash' | bash "$here/make_vms.sh" 'image/png dash.png' >-h.vms
printf 'upper' | bash "$here/make_vms.sh" 'image/png upper.png' >CARD.VMS
head -c 800 /dev/zero >plain.vms
head -c 10 /dev/zero >short.vms
# Shown raw, this name would set the terminal's title and turn it red.
hostile=$'\e]0;TITLE\a\e[31m red.vms'
head -c 800 /dev/zero >"$hostile"
snapshot=$work/snapshot
mkdir "$snapshot"
cp -- * "$snapshot/"

run() { # SHELL MARK: the block's standard error, run in a fresh copy of the folder
  rm -rf "$work/batch"/* "$work/batch"/.[!.]* 2>/dev/null || true
  cp -- "$snapshot"/* "$work/batch/"
  (cd "$work/batch" && PATH=$work/bin:$PATH LC_ALL=C "$1" -c "$(block "$2")" 2>&1 >/dev/null)
}

not_a_picture="This is either not a DreamKey picture, or it has not been converted into a .vms file"
want="no picture from ?]0;TITLE??[31m red.vms: $not_a_picture
no picture from plain.vms: $not_a_picture
no picture from short.vms: Failed to read VMS header."

# Each loop pastes into bash and into dash, Debian's sh.
shells=(bash)
if command -v dash >/dev/null; then shells+=(dash); fi
for sh in "${shells[@]}"; do
  # Every file that gave no picture is named, with its last line, and no
  # byte of a name reaches the terminal; the option-like name is read as a
  # file.
  got=$(run "$sh" each)
  [ "$got" = "$want" ] || fail "$sh, each: got
$got"
  [ "$(cat dash.png)" = dash ] || fail "$sh, each: -h.vms gave no picture"
  [ "$(cat upper.png)" = upper ] || fail "$sh, each: CARD.VMS gave no picture"
  [ "$(cat same.png)" = second ] || fail "$sh, each: same.png is not the second picture"

  # One folder per input: every picture kept, a failure named, no empty folder.
  got=$(run "$sh" folders)
  [ "$got" = "$want" ] || fail "$sh, folders: got
$got"
  [ "$(cat a.vms.picture/same.png)" = first ] && [ "$(cat b.vms.picture/same.png)" = second ] &&
    [ "$(cat -- -h.vms.picture/dash.png)" = dash ] || fail "$sh, folders: a picture is missing"
  folders=$(find . -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | tr '\n' ' ')
  [ "$folders" = "./-h.vms.picture ./CARD.VMS.picture ./a.vms.picture ./b.vms.picture " ] ||
    fail "$sh, folders: the folders are $folders"
done

# A folder without a VMS file: both loops say nothing and make nothing.
for which in each folders; do
  rm -rf "$work/batch"/* "$work/batch"/.[!.]* 2>/dev/null || true
  got=$(cd "$work/batch" && PATH=$work/bin:$PATH bash -c "$(block "$which")" 2>&1)
  [ -z "$got" ] || fail "$which: in an empty folder it says $got"
  [ -z "$(ls -A "$work/batch")" ] || fail "$which: in an empty folder it made $(ls -A "$work/batch")"
done

# The manual shows the same loops.
[ "$(man_block 2)" = "$(block each)" ] || fail "the manual's first loop differs from the README's"
[ "$(man_block 3)" = "$(block folders)" ] || fail "the manual's second loop differs from the README's"
echo "recipes: both loops name each failure, read -h.vms, and keep every picture"
