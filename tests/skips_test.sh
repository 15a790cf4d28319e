#!/usr/bin/env bash
# The skip-table check on small logs of each kind it reads, against the
# table as it stands and against copies with a row taken away: each row
# the table (as it stands, or less the rows that hold a text), the log,
# and the first line the check must say, parted by ';'.
#   bash skips_test.sh SOURCE-DIR
set -u
source_dir=$1
check=$source_dir/tools/skips.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# ctest's log: a case that skipped on a need, a script that skipped, and
# a case that passed though it printed a needs line of an inner case.
cat >"$scratch/ctest.log" <<'LOG'
1/3 Testing: Injected/look_on_descriptor_0
Output:
----------------------------------------------------------
/src/tests/sweep_test.cpp:462: Skipped
needs: /proc
[  SKIPPED ] 1 test.
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
----------------------------------------------------------
2/3 Testing: desktop/file_picture
Output:
----------------------------------------------------------
needs: file
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
----------------------------------------------------------
3/3 Testing: memcheck
Output:
----------------------------------------------------------
needs: strace; the tool run directly
[  PASSED  ] 3 tests.
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
----------------------------------------------------------
LOG
# A GoogleTest binary's full output: a row of a table that skipped, with
# its name as ctest has it (GroupRanges/two_ranges), and one that did not
# say why.
cat >"$scratch/gtest.log" <<'LOG'
[ RUN      ] Ids/GroupRanges.ShownAsTheirOwn/two_ranges
/src/tests/root_test.cpp:323: Skipped
needs: root; a user namespace (unshare --map-user)
[  SKIPPED ] Ids/GroupRanges.ShownAsTheirOwn/two_ranges (0 ms)
[ RUN      ] Names.AreShort
[       OK ] Names.AreShort (0 ms)
LOG
cp "$scratch/gtest.log" "$scratch/unsaid.log"
cat >>"$scratch/unsaid.log" <<'LOG'
[ RUN      ] Rules.Display
/src/tests/extract_test.cpp:1: Skipped

[  SKIPPED ] Rules.Display (0 ms)
LOG

failed=0
while IFS=';' read -r without log want; do
  table=$source_dir/HACKING.md
  if [ -n "$without" ]; then
    table=$scratch/table.md
    grep -v -F "$without" "$source_dir/HACKING.md" >"$table"
  fi
  said=$(bash "$check" --table "$table" "$scratch/$log")
  got=${said%%$'\n'*}
  if [[ $got != "$want" ]]; then
    printf 'without %s, on %s: %s\ninstead of: %s\n' "${without:-nothing}" "$log" "$got" "$want"
    failed=1
  fi
done <<'ROWS'
;ctest.log;skips: the table says every need the 2 skipped cases printed
;gtest.log;skips: the table says every need the 1 skipped cases printed
`Injected/*`;ctest.log;skips: no row of the table names Injected/look_on_descriptor_0, which needs /proc
| `Injected/*` | /proc;ctest.log;skips: Injected/look_on_descriptor_0 needs /proc, which no row that names it says
`desktop/*`;ctest.log;skips: no row of the table names desktop/file_picture, which needs file
`GroupRanges/*`;gtest.log;skips: no row of the table names GroupRanges/two_ranges, which needs a user namespace
;unsaid.log;skips: Rules.Display skipped without a line that says what it needs
ROWS
[ "$failed" = 0 ] && echo "the check says what each row wants"
exit "$failed"
