#!/usr/bin/env bash
# The scripts' count of a GoogleTest run, on a binary with one passing, one
# failing and one skipped case. Each row: the cases run, the status the
# binary ends with whatever they do (empty: its own), the line suite()
# closes with and suite()'s status.
#   bash counts_test.sh SOURCE-DIR FIXTURE
set -u
source "$1/tools/common.sh"
fixture=$2
failed=0
while IFS='|' read -r filter exit_as want want_status; do
  out=$(unset COUNTING_EXIT; suite fixture env ${exit_as:+COUNTING_EXIT=$exit_as} "$fixture" \
          --gtest_filter="$filter")
  status=$?
  got=$(tail -n 1 <<<"$out")
  if [ "$got" != "fixture: $want" ] || [ "$status" != "$want_status" ]; then
    printf 'with %s: "%s", status %s\ninstead of: "fixture: %s", status %s\n' \
      "$filter" "$got" "$status" "$want" "$want_status"
    failed=1
  fi
done <<'ROWS'
*||1 passed, 1 failed, 1 skipped|1
*.passes:*.skips||1 passed, 0 failed, 1 skipped|0
*.passes:*.skips|3|ended with status 3, though GoogleTest counted 1 passed, no failure, 1 skipped|3
*.fails|99|0 passed, 1 failed, 0 skipped|99
ROWS
[ "$failed" = 0 ] && echo "the counts of every row are right"
exit "$failed"
