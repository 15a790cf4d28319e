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
# The table's counts for this C library release: its changes applied, a
# call whose count comes to 0 left out.
wanted_counts() { # SCENARIO COLUMN
  { table_counts "$2"; echo "--"; echo "${calls_changed[${libc[release]}:$1]}" | xargs -n 2 -r; } |
    awk '$1 == "--" { changes = 1; next }
         !changes { count[$1] = $2; next }
         { count[$1] += $2 }
         END { for (call in count) if (count[call] != 0) print call, count[call] }' | sort
}
for s in new replace; do
  if [ -z "${calls_changed[${libc[release]}:$s]+known}" ]; then
    echo "MISSED  release, $s: bench/limits.sh says nothing of what ${libc[release]} changes in tests/calls.md"
    missed=1
    continue
  fi
  column=$([ "$s" = new ] && echo 3 || echo 4)
  counted=$(traced_calls "$work/release-$s.log" | awk '{ print $1 }' | sort | uniq -c |
    awk '{ print $2, $1 }' | sort)
  wanted=$(wanted_counts "$s" "$column")
  if [ "$counted" = "$wanted" ]; then
    echo "met     release, $s (${libc[release]}): each call from the banner on as tests/calls.md counts it"
  else
    echo "MISSED  release, $s (${libc[release]}): the calls from the banner on differ from tests/calls.md, counted with $calls_table_libc and changed as bench/limits.sh says:"
    diff <(echo "$wanted") <(echo "$counted") | sed -n 's/^\([<>]\)/    \1/p'
    missed=1
  fi
done
[ "$missing" = 0 ] || missed=1
exit "$missed"
