#!/usr/bin/env bash
# The cost of a run of vantrel, for every Linux build: the release build
# (dynamic), the glibc static build and the portable (musl, static) build
# when musl-gcc is there. The report: instructions, peak memory, system
# calls, and the wall time of shell loops of RUNS runs; then the last
# recorded report, to compare with. bench/check.sh is the check.
#
#   bash bench/run.sh [RUNS]     (default 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000}
measure_memory=1
source bench/measure.sh

echo "vantrel $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?'), $(date -u +%Y-%m-%d), $(nproc) cores, empty environment"
printf '%-18s %12s %12s %9s %9s\n' run instructions above-floor peak-KiB syscalls
for b in "${builds[@]}"; do
  printf '%-18s %12s %12s %9s %9s\n' "$b-floor" "${ins[$b-floor]}" - - -
  for s in new replace one; do
    printf '%-18s %12s %12s %9s %9s\n' "$b-$s" "${ins[$b-$s]}" \
      "$((ins[$b-$s] - ins[$b-floor]))" "${rss[$b-$s]}" "${sys[$b-$s]}"
  done
done

for s in new replace; do
  echo
  echo "system calls of the release build on 65,535 bytes, $s name, from the banner on:"
  traced_calls "$work/release-$s.log" | awk '{ print $1 }' |
    sort | uniq -c | awk '{ printf "  %-14s %d\n", $2, $1 }'
done

# Wall time: a shell loop of RUNS runs for each build, for dd and for
# /bin/true, taken in turns, five rounds, and the median of each; the
# ratio to dd is taken round by round, then its median. The loops run in
# the caller's environment: an env -i for each run would double the
# processes started.
mkdir many
for ((i = 0; i < runs; i++)); do cp big.vms "many/$i.vms"; done
loop() { # WHAT: one loop of RUNS runs, in seconds
  local start end
  case $1 in
    *-new) rm -f -- *.png ;;
    *-replace) prepare replace ;;
  esac
  start=$(date +%s%N)
  case $1 in
    dd) for ((i = 0; i < runs; i++)); do dd if=big.vms of=out.bin bs="$vantrel_header_size" skip=1 status=none; done ;;
    true) for ((i = 0; i < runs; i++)); do /bin/true; done ;;
    *-new) for ((i = 0; i < runs; i++)); do "${binary[${1%-new}]}" "many/$i.vms" 2>/dev/null; done ;;
    *-replace) for ((i = 0; i < runs; i++)); do "${binary[${1%-replace}]}" big.vms 2>/dev/null; done ;;
  esac
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A times ratios
kinds=(dd true)
for b in "${builds[@]}"; do kinds+=("$b-new" "$b-replace"); done
for round in 1 2 3 4 5; do
  dd_time=$(loop dd)
  times[dd]+="$dd_time "
  for k in "${kinds[@]:1}"; do
    t=$(loop "$k")
    times[$k]+="$t "
    ratios[$k]+="$(awk -v a="$t" -v b="$dd_time" 'BEGIN { printf "%.3f", a / b }') "
  done
done
echo
echo "$runs runs of 65,535 bytes in a shell loop, wall seconds, median of 5 rounds taken in turns:"
printf '  %-18s %9s %9s\n' loop seconds x-dd
printf '  %-18s %9s %9s\n' dd "$(tr ' ' '\n' <<<"${times[dd]}" | grep . | median)" 1.000
for k in "${kinds[@]:1}"; do
  printf '  %-18s %9s %9s\n' "$k" "$(tr ' ' '\n' <<<"${times[$k]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${ratios[$k]}" | grep . | median)"
done
echo

last_report
