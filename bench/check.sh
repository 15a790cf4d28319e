#!/usr/bin/env bash
# The cost check: every Linux build measured as bench/run.sh measures it,
# and held to the limits of bench/limits.sh: exit 1 when a limit is missed
# or a figure is missing.
# - instructions above the build's exit-only program, within its limit, for
#   a new name, a replaced file and a 1-byte picture;
# - the exact number of system calls of a whole run, new name and replaced
#   file, for the C library release the build links;
# - for the release build with the C library that tests/calls.md was
#   counted with, each call from the banner on as often as the table says.
#
#   bash bench/check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/measure.sh

missed=0
verdict() { # TEXT VALUE LIMIT
  # Below the floor is a figure too: Debian 13's /bin/true costs more at
  # start than the release build does above its own start.
  if ! [[ $2 =~ ^-?[0-9]+$ && $3 =~ ^[0-9]+$ ]]; then
    echo "MISSED  $1: no figure ('$2' against '$3')"
    missed=1
  elif [ "$2" -le "$3" ]; then
    echo "met     $1"
  else
    echo "MISSED  $1"
    missed=1
  fi
}
exactly() { # TEXT VALUE WANTED
  if [[ $2 =~ ^[0-9]+$ ]] && [ "$2" = "$3" ]; then echo "met     $1"
  else echo "MISSED  $1 (counted '$2')"; missed=1; fi
}

for b in "${builds[@]}"; do
  for s in new replace one; do
    above=
    if [[ ${ins[$b-$s]} =~ ^[0-9]+$ && ${ins[$b-floor]} =~ ^[0-9]+$ ]]; then
      above=$((ins[$b-$s] - ins[$b-floor]))
    fi
    verdict "$b, $s: $above instructions above its floor <= ${limit[$b]}" "$above" "${limit[$b]}"
  done
  for s in new replace; do
    want=${calls[${libc[$b]}:$b-$s]:-}
    exactly "$b, $s (${libc[$b]}): ${sys[$b-$s]} system calls = ${want:-no count for this release}" \
      "${sys[$b-$s]}" "$want"
  done
done

# The calls from the banner on, name by name, against the table.
table_counts() { # COLUMN: "name count" for each call counted in that column
  awk -F '|' -v column="$1" '/^[|] / {
      for (i = 2; i <= NF; i++) gsub(/^ +| +$/, "", $i)
      if ($2 != "call" && $(column + 1) != "") print $2, $(column + 1) }' "$root/tests/calls.md" | sort
}
if [ "${libc[release]}" = "$calls_table_libc" ]; then
  for s in new replace; do
    column=$([ "$s" = new ] && echo 3 || echo 4)
    counted=$(sed -E 's/^[0-9]+ +//' "$work/release-$s.log" | sed -n '/"Vantrel v/,$p' |
      sed -n 's/^\([a-z_0-9]*\)(.*/\1/p' | sort | uniq -c | awk '{ print $2, $1 }' | sort)
    if [ "$counted" = "$(table_counts "$column")" ]; then
      echo "met     release, $s: each call from the banner on as tests/calls.md counts it"
    else
      echo "MISSED  release, $s: the calls from the banner on differ from tests/calls.md:"
      diff <(table_counts "$column") <(echo "$counted") | sed -n 's/^\([<>]\)/    \1/p'
      missed=1
    fi
  done
else
  echo "note    tests/calls.md counts the calls with $calls_table_libc, this is ${libc[release]}: not compared"
fi
[ "$missing" = 0 ] || missed=1
exit "$missed"
