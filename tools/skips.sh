#!/usr/bin/env bash
# Compares what the tests that skipped in a run said they need with the
# table of what they need (HACKING.md, after `<!-- table: skips -->`).
# Each skip says its needs in one form, a line "needs: A; B", each need a
# phrase whose key is what stands before a ", " or " (" in it ("root, to
# make a device node" is root). A row of the table names tests by ctest's
# names, patterns in backquotes (`Injected/*`), and its needs the same
# way; every key a skipped test printed must be among the keys of the
# rows that name it. Fails, naming each test the table does not cover, and
# each skip that said no need.
#   bash tools/skips.sh [--table FILE] LOG...
# A LOG is ctest's (Testing/Temporary/LastTest.log) or the output of a
# GoogleTest binary run in full (not brief), whose names are read as ctest
# names them (cmake/gtest_cases.cmake).
set -euo pipefail
source "$(dirname "$0")/common.sh"
table=$vantrel_root/HACKING.md
if [ "${1:-}" = --table ]; then table=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: tools/skips.sh [--table FILE] LOG..." >&2; exit 2; }

# The rows: "PATTERN<TAB>KEY" for each pattern and need of each row.
rows=$(awk -F'|' '
  $0 == "<!-- table: skips -->" { found = 1; next }
  found && /^\|/ && $2 !~ /^ *Test *$/ && $2 !~ /^-+$/ {
    n = split($3, needs, /; */)
    rest = $2
    while (match(rest, /`[^`]+`/)) {
      pattern = substr(rest, RSTART + 1, RLENGTH - 2)
      rest = substr(rest, RSTART + RLENGTH)
      for (i = 1; i <= n; i++) {
        key = needs[i]; gsub(/`/, "", key); sub(/^ +/, "", key)
        sub(/(, | \().*$/, "", key); sub(/ +$/, "", key)
        if (key != "") print pattern "\t" key
      }
    }
    next
  }
  found && !/^\|/ && seen_row { exit }
  found && /^\|/ { seen_row = 1 }' "$table")
[ -n "$rows" ] || { echo "skips: $table holds no table after <!-- table: skips -->"; exit 1; }

# The skips: "NAME<TAB>KEY" for each need each skipped test printed, and
# "NAME<TAB>" for a skip that printed none.
skipped=$(for log in "$@"; do
  sed -e 's/\r$//' "$log" | awk '
    function key(phrase) { sub(/^ +/, "", phrase); sub(/(, | \().*$/, "", phrase); sub(/ +$/, "", phrase); return phrase }
    function note(name, line,    n, i, parts) {
      if (line == "") { print name "\t"; return }
      n = split(line, parts, /; */)
      for (i = 1; i <= n; i++) print name "\t" key(parts[i])
    }
    # ctest: a test, its output, and whether it skipped.
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
                                  needs = ""; last = ""; gtest = 0; next }
    name != "" && /^<end of output>$/ { ended = 1; next }
    name != "" && ended && /^Skip regular expression found/ { note(name, needs); name = ""; ended = 0; next }
    name != "" && ended && /^Test (Passed|Failed)/ { if (last ~ /^needs: /) note(name, needs); name = ""; ended = 0; next }
    # GoogleTest in full: [ RUN ] and [ SKIPPED ] around a case.
    /^\[ RUN      \] / { name = $4; needs = ""; gtest = 1; next }
    gtest && /^\[  SKIPPED \] / && $4 == name {
      if (match(name, /^[^\/]+\/[^.]+\.[^\/]+\//)) {
        table = name; sub(/^[^\/]+\//, "", table); sub(/\..*$/, "", table)
        name = table "/" substr(name, RLENGTH + 1)
      }
      note(name, needs); name = ""; gtest = 0; next
    }
    gtest && /^\[ +(OK|FAILED) +\] / { name = ""; gtest = 0; next }
    name != "" && /^needs: / { needs = substr($0, 8) }
    name != "" && !ended && NF > 0 { last = $0 }'
done | LC_ALL=C sort -u)

status=0
tests=0
while IFS=$'\t' read -r name key; do
  [ -n "$name" ] || continue
  if [ -z "$key" ]; then
    echo "skips: $name skipped without a line that says what it needs"
    status=1
    continue
  fi
  covered=no
  named=no
  while IFS=$'\t' read -r pattern need; do
    # shellcheck disable=SC2053
    if [[ $name == $pattern ]]; then
      named=yes
      [ "$need" != "$key" ] || covered=yes
    fi
  done <<<"$rows"
  if [ "$named" = no ]; then
    echo "skips: no row of the table names $name, which needs $key"
    status=1
  elif [ "$covered" = no ]; then
    echo "skips: $name needs $key, which no row that names it says"
    status=1
  fi
done <<<"$skipped"
tests=$(cut -f 1 <<<"$skipped" | LC_ALL=C sort -u | grep -c . || true)
[ "$status" != 0 ] || echo "skips: the table says every need the $tests skipped cases printed"
exit "$status"
