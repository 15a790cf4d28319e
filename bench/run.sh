#!/usr/bin/env bash
# Whole-process cost of vantrel beside /bin/true (the floor of any dynamically
# linked program) and dd (what a user would reach for instead), for every
# Linux build: the release build (dynamic), the glibc static build and the
# portable (musl, static) build when musl-gcc is there. Instructions with
# callgrind on a 65,535-byte picture under a new name and over an existing
# file (which adds the flush to the disk), and on a 1-byte picture; peak
# memory (GNU time); system calls (strace); and the wall time of a shell loop
# over 1,000 files, new names and replaced ones.
#   bash bench/run.sh [RUNS]     (RUNS: the loop's length, default 1000)
#   BENCH_CHECK=1 bash bench/run.sh 0   only the instruction limits; exit 1
#                                       when one is missed
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-1000}
for tool in valgrind strace /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done

builds=(release static)
if command -v musl-gcc >/dev/null && grep -q '"portable"' CMakePresets.json; then builds+=(portable); fi
declare -A binary
for preset in "${builds[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
  binary[$preset]=$root/build/$preset/vantrel
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A VMS file: the signature, the length low byte first at 652, the
# description at 656, the picture from 704.
make_vms() { # FILE LENGTH NAME
  local lo=$(($2 & 255)) hi=$(($2 >> 8)) desc="image/png $3"
  {
    printf 'DK Picture'
    head -c 642 /dev/zero
    printf "\\x$(printf %02x "$lo")\\x$(printf %02x "$hi")"
    head -c 2 /dev/zero
    printf '%s' "$desc"
    head -c $((48 - ${#desc})) /dev/zero
    head -c "$2" /dev/urandom
  } >"$1"
}
make_vms big.vms 65535 big.png
make_vms one.vms 1 one.png
mkdir many
for ((i = 0; i < runs; i++)); do make_vms "many/$i.vms" 65535 "$i.png"; done

instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
                 sed -n 's/.*Collected : \([0-9]*\).*/\1/p'; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
syscalls() { strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1
             awk '$NF == "total" { print $4 }' "$work/strace.txt"; }
syscall_table() { # OUT COMMAND...: "name calls" lines, sorted
  local out=$1; shift
  strace -f -c -o "$out" "$@" >/dev/null 2>&1
  awk 'NF >= 5 && $NF != "total" && $NF != "syscall" && $1 ~ /^[0-9.]+$/ { print $NF, $4 }' \
    "$out" | sort
}

# Each row: the command, and what the folder must look like before it: "new"
# removes the picture, "replace" makes sure it is there.
declare -A cmd before
order=(true)
cmd[true]=/bin/true
for b in "${builds[@]}"; do
  cmd[$b-new]="${binary[$b]} big.vms";     before[$b-new]=new
  cmd[$b-replace]="${binary[$b]} big.vms"; before[$b-replace]=replace
  cmd[$b-1]="${binary[$b]} one.vms";       before[$b-1]=new
  order+=("$b-new" "$b-replace" "$b-1")
done
cmd[dd-65535]="dd if=big.vms of=out.bin bs=704 skip=1 status=none"
cmd[dd-1]="dd if=one.vms of=out.bin bs=704 skip=1 status=none"
order+=(dd-65535 dd-1)

prepare() {
  case ${before[$1]:-} in
    new) rm -f big.png one.png ;;
    replace) [ -f big.png ] || cp big.vms big.png ;;
  esac
}
declare -A ins rss sys
for name in "${order[@]}"; do
  prepare "$name"
  # shellcheck disable=SC2086 # the commands are split on purpose
  ins[$name]=$(instructions ${cmd[$name]})
  [ "${BENCH_CHECK:-0}" = 1 ] && continue
  prepare "$name"
  # shellcheck disable=SC2086
  rss[$name]=$(peak_kib ${cmd[$name]})
  prepare "$name"
  # shellcheck disable=SC2086
  sys[$name]=$(syscalls ${cmd[$name]})
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
dd_of() { case $1 in *-1) echo dd-1 ;; *) echo dd-65535 ;; esac; }
verdict() { # TEXT VALUE LIMIT
  if awk -v a="$2" -v b="$3" 'BEGIN { exit !(a <= b) }'; then echo "met     $1"
  else echo "MISSED  $1"; missed=1; fi
}

missed=0
if [ "${BENCH_CHECK:-0}" != 1 ]; then
  echo "vantrel $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?'), $(date -u +%Y-%m-%d), $(nproc) cores"
  printf '%-17s %12s %7s %7s %9s %7s %9s\n' run instructions x-true x-dd peak-KiB x-true syscalls
  for name in "${order[@]}"; do
    xdd=$([ "$name" = true ] && echo - || ratio "${ins[$name]}" "${ins[$(dd_of "$name")]}")
    printf '%-17s %12s %7s %7s %9s %7s %9s\n' "$name" "${ins[$name]}" \
      "$(ratio "${ins[$name]}" "${ins[true]}")" "$xdd" "${rss[$name]}" \
      "$(ratio "${rss[$name]}" "${rss[true]}")" "${sys[$name]}"
  done

  for kind in new replace; do
    echo
    echo "system calls of the release build on 65,535 bytes, $kind name, beyond those of /bin/true:"
    prepare "release-$kind"
    syscall_table "$work/vantrel.calls" "${binary[release]}" big.vms >"$work/vantrel.table"
    syscall_table "$work/true.calls" /bin/true >"$work/true.table"
    join -a 1 -e 0 -o 0,1.2,2.2 "$work/vantrel.table" "$work/true.table" |
      awk '$2 - $3 > 0 { printf "  %-14s %d\n", $1, $2 - $3 }'
  done

  seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
  batch_new() { # BINARY: a new name each run
    local start end
    rm -f -- *.png
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$1" "many/$i.vms" 2>/dev/null; done
    end=$(date +%s%N)
    rm -f -- *.png
    seconds $((end - start))
  }
  batch_same() { # COMMAND...: the same command each run
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" 2>/dev/null >/dev/null; done
    end=$(date +%s%N)
    seconds $((end - start))
  }
  t_dd=$(batch_same dd if=big.vms of=out.bin bs=704 skip=1 status=none)
  t_true=$(batch_same /bin/true)
  echo
  echo "$runs runs of 65,535 bytes in a shell loop, wall seconds:"
  printf '  %-10s %9s %9s %11s\n' build new x-dd replace
  for b in "${builds[@]}"; do
    t_new=$(batch_new "${binary[$b]}")
    prepare "$b-replace"
    t_rep=$(batch_same "${binary[$b]}" big.vms)
    printf '  %-10s %9s %9s %11s\n' "$b" "$t_new" "$(ratio "$t_new" "$t_dd")" "$t_rep"
  done
  printf '  %-10s %9s\n' dd "$t_dd" true "$t_true"
  echo
fi

limit() { awk -v t="${ins[true]}" -v f="$1" 'BEGIN { print t * f }'; }
for kind in new replace; do
  verdict "release, 65,535 B, $kind name: ${ins[release-$kind]} <= 1.2 x true" \
    "${ins[release-$kind]}" "$(limit 1.2)"
done
verdict "release, 1 B: ${ins[release-1]} <= 1.2 x true" "${ins[release-1]}" "$(limit 1.2)"
if [[ -n ${binary[portable]:-} ]]; then
  for kind in new replace; do
    verdict "portable, 65,535 B, $kind name: ${ins[portable-$kind]} <= 0.1 x true" \
      "${ins[portable-$kind]}" "$(limit 0.1)"
  done
fi
if [ "${BENCH_CHECK:-0}" != 1 ]; then
  verdict "release, 65,535 B: <= 0.5 x dd" "${ins[release-new]}" \
    "$(awk -v d="${ins[dd-65535]}" 'BEGIN { print d * 0.5 }')"
  verdict "release peak memory, 65,535 B: <= true + 1 MiB + picture" "${rss[release-new]}" \
    "$(awk -v t="${rss[true]}" 'BEGIN { print t + 1024 + 64 }')"
fi
exit "$missed"
