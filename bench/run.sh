#!/usr/bin/env bash
# Whole-process cost of vantrel beside /bin/true (the floor of any dynamically
# linked program) and dd (what a user would reach for instead), on a
# 65,535-byte and a 1-byte picture: instructions (callgrind), peak memory
# (GNU time), system calls (strace), and the wall time of 1,000 runs in a
# shell loop. Builds the release and the static tool itself.
#   bash bench/run.sh [RUNS]     (RUNS: the batch size, default 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-1000}
for tool in valgrind strace /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done

for preset in release static; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
dynamic=$root/build/release/vantrel
static=$root/build/static/vantrel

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

declare -A cmd=(
  [true]="/bin/true"
  [vantrel-65535]="$dynamic big.vms"
  [vantrel-1]="$dynamic one.vms"
  [static-65535]="$static big.vms"
  [static-1]="$static one.vms"
  [dd-65535]="dd if=big.vms of=out.bin bs=704 skip=1 status=none"
  [dd-1]="dd if=one.vms of=out.bin bs=704 skip=1 status=none"
)
order=(true vantrel-65535 vantrel-1 static-65535 static-1 dd-65535 dd-1)
declare -A ins rss sys
for name in "${order[@]}"; do
  # shellcheck disable=SC2086 # the commands are split on purpose
  ins[$name]=$(instructions ${cmd[$name]})
  # shellcheck disable=SC2086
  rss[$name]=$(peak_kib ${cmd[$name]})
  # shellcheck disable=SC2086
  sys[$name]=$(syscalls ${cmd[$name]})
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
size_of() { case $1 in *65535) echo 65535 ;; *-1) echo 1 ;; *) echo 0 ;; esac; }

echo "vantrel $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?'), $(date -u +%Y-%m-%d), $(nproc) cores"
printf '%-14s %12s %8s %8s %10s %8s %8s %9s\n' run instructions x-true x-dd peak-KiB x-true syscalls x-true
for name in "${order[@]}"; do
  dd_name="dd-$(size_of "$name")"
  xdd=$([ "$name" = true ] && echo - || ratio "${ins[$name]}" "${ins[$dd_name]}")
  printf '%-14s %12s %8s %8s %10s %8s %8s %9s\n' "$name" "${ins[$name]}" \
    "$(ratio "${ins[$name]}" "${ins[true]}")" "$xdd" "${rss[$name]}" \
    "$(ratio "${rss[$name]}" "${rss[true]}")" "${sys[$name]}" \
    "$(ratio "${sys[$name]}" "${sys[true]}")"
done

echo
echo "system calls of vantrel on 65,535 bytes beyond those of /bin/true:"
syscall_table "$work/vantrel.calls" "$dynamic" big.vms >"$work/vantrel.table"
syscall_table "$work/true.calls" /bin/true >"$work/true.table"
join -a 1 -e 0 -o 0,1.2,2.2 "$work/vantrel.table" "$work/true.table" |
  awk '$2 - $3 > 0 { printf "  %-14s %d\n", $1, $2 - $3 }'

batch() { # COMMAND... ; prints seconds for $runs runs
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" 2>/dev/null >/dev/null; done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
t_vantrel=$(batch "$dynamic" big.vms)
t_static=$(batch "$static" big.vms)
t_dd=$(batch dd if=big.vms of=out.bin bs=704 skip=1 status=none)
t_true=$(batch /bin/true)
echo
echo "$runs runs of 65,535 bytes in a shell loop, wall seconds:"
printf '  %-8s %8s  %s x dd\n' vantrel "$t_vantrel" "$(ratio "$t_vantrel" "$t_dd")"
printf '  %-8s %8s  %s x dd\n' static "$t_static" "$(ratio "$t_static" "$t_dd")"
printf '  %-8s %8s\n' dd "$t_dd"
printf '  %-8s %8s  %s x dd\n' true "$t_true" "$(ratio "$t_true" "$t_dd")"

echo
verdict() { if awk -v a="$2" -v b="$3" 'BEGIN { exit !(a <= b) }'; then echo "met     $1"; else echo "MISSED  $1"; fi; }
for size in 65535 1; do
  verdict "instructions, $size B, <= 1.2 x true" "${ins[vantrel-$size]}" \
    "$(awk -v t="${ins[true]}" 'BEGIN { print t * 1.2 }')"
  verdict "instructions, $size B, <= 0.5 x dd" "${ins[vantrel-$size]}" \
    "$(awk -v d="${ins[dd-$size]}" 'BEGIN { print d * 0.5 }')"
  verdict "peak memory, $size B, <= true + 1 MiB + picture" "${rss[vantrel-$size]}" \
    "$(awk -v t="${rss[true]}" -v s="$size" 'BEGIN { print t + 1024 + s / 1024 }')"
done
