#!/usr/bin/env bash
# The Windows build under wine, where the program's cases cannot reach:
#   ctrl-c  Ctrl+C while the temporary exists (the flush of a replacement
#           held for three seconds): the run completes, with the picture
#           and nothing else;
#   mark    an input with a download's mark: wine keeps no streams, so the
#           mark's name is a file of its own there, and the run must leave
#           none of its own behind.
# Usage: wine_test.sh CHECK EXE. Skips (77) without wine or the .exe.
set -euo pipefail
source "$(dirname "$0")/../tools/common.sh"
check=$1
exe=$(realpath -m "$2")
[ -x "$wine" ] && [ -f "$exe" ] || { echo "needs: wine64; $exe (cmake --preset mingw)"; exit 77; }
command -v strace >/dev/null || { echo "needs: strace"; exit 77; }
scratch=$(mktemp -d)
trap 'end_wine; rm -rf "$scratch"' EXIT
wine_prefix "$scratch/wine"
sample=$vantrel_root/examples/sample.vms
dir=$scratch/run
mkdir "$dir"
cp "$sample" "$dir/in.vms"
fail() { ls -A "$dir"; echo "$check: $*"; exit 1; }

case $check in
ctrl-c)
  echo old >"$dir/vantrel.png"
  # The shell writes its own number and then becomes wine, which becomes the
  # program: that number is the one process to signal, found by no name.
  (cd "$dir" && strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=3000000 \
     sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$scratch/pid" \
     "$wine" "$exe" in.vms 2>"$scratch/err"; echo $? >"$scratch/status") &
  for _ in $(seq 400); do
    compgen -G "$dir/.vantrel-*" >/dev/null && break
    sleep 0.05
  done
  compgen -G "$dir/.vantrel-*" >/dev/null || fail "the temporary never appeared"
  pid=$(cat "$scratch/pid")
  [ "$(cat "/proc/$pid/comm")" = vantrel.exe ] || fail "process $pid is not the program"
  kill -INT "$pid"
  wait
  [ "$(cat "$scratch/status")" = 0 ] || { cat "$scratch/err"; fail "Ctrl+C ended the run"; }
  tail -c +$((vantrel_header_size + 1)) "$sample" | cmp - "$dir/vantrel.png" ||
    fail "the picture is not in place"
  [ "$(ls -A "$dir")" = "$(printf 'in.vms\nvantrel.png')" ] || fail "something was left behind"
  echo "Ctrl+C while the temporary exists: the run completed, nothing left behind"
  ;;
mark)
  printf '[ZoneTransfer]\r\nZoneId=3\r\n' >"$dir/in.vms:Zone.Identifier"
  (cd "$dir" && "$wine" "$exe" in.vms 2>/dev/null) || fail "the run failed"
  tail -c +$((vantrel_header_size + 1)) "$sample" | cmp - "$dir/vantrel.png" ||
    fail "the picture is not in place"
  [ "$(ls -A "$dir")" = "$(printf 'in.vms\nin.vms:Zone.Identifier\nvantrel.png')" ] ||
    fail "something was left behind"
  echo "marked input: the picture and nothing else"
  ;;
*)
  echo "wine_test.sh: no check $check"
  exit 2
  ;;
esac
