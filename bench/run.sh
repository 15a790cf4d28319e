#!/usr/bin/env bash
# The cost of a run of vantrel, for every Linux build: the release build
# (dynamic), the glibc static build and the portable (musl, static) build
# when musl-gcc is there.
#
#   bash bench/run.sh [RUNS]            the report: instructions, peak memory,
#                                       system calls, and the wall time of
#                                       shell loops of RUNS runs (default 1000)
#   BENCH_CHECK=1 bash bench/run.sh 0   the cost check: exit 1 when a limit
#                                       is missed or a figure is missing
#
# Every figure is taken with an empty environment (env -i), so that it does
# not grow with the caller's variables, and every measured run's output is
# compared with the picture. The check holds each build to:
# - instructions (callgrind) above those of an exit-only program of the same
#   kind (/bin/true for the dynamic build, a static exit-only program built
#   here with the same C library for the static ones), within a stated limit
#   for a new name, a replaced file and a 1-byte picture;
# - the exact number of system calls of a whole run, new name and replaced
#   file, under these conditions, which it verifies first: the scratch folder
#   takes unnamed files (O_TMPFILE), /proc is there, standard error is a
#   file, not a terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/common.sh
root=$PWD
runs=${1:-1000}
check=${BENCH_CHECK:-0}
declare -A provides=([valgrind]=valgrind [strace]=strace [/usr/bin/time]=time [cc]=gcc)
for tool in valgrind strace /usr/bin/time cc; do
  command -v "$tool" >/dev/null || { echo "bench: needs $tool (Debian: ${provides[$tool]})" >&2; exit 2; }
done

# The limits. Instructions: the most a run may cost above its exit-only
# program, each about 6,000 above what the build cost when it was set
# (release 28,664, static 8,311, portable 10,176 at the most), so that a
# little more work fits and a slip of 20,000 does not. System calls: exact,
# for the whole run from execve to exit_group, for each C library release
# the supported systems have (glibc 2.36 and musl 1.2.3 in Debian 12,
# glibc 2.41 and musl 1.2.5 in Debian 13); another release has no counts
# and fails the check until they are written here. The release build links
# the system's glibc, the static build links it too, the portable build
# links musl.
declare -A limit=([release]=35000 [static]=14000 [portable]=16000)
declare -A calls=(
  [glibc-2.36:release-new]=50 [glibc-2.36:release-replace]=65
  [glibc-2.36:static-new]=32 [glibc-2.36:static-replace]=47
  [musl-1.2.3:portable-new]=29 [musl-1.2.3:portable-replace]=45
  [glibc-2.41:release-new]=50 [glibc-2.41:release-replace]=69
  [glibc-2.41:static-new]=32 [glibc-2.41:static-replace]=47
  [musl-1.2.5:portable-new]=29 [musl-1.2.5:portable-replace]=45
)
glibc=glibc-$(getconf GNU_LIBC_VERSION | awk '{ print $2 }')
musl=
if command -v musl-gcc >/dev/null; then
  # The loader names its release; run bare, it also ends with status 1.
  musl=musl-$( (/lib/ld-musl-"$(uname -m)".so.1 2>&1 || true) | sed -n 's/^Version //p')
fi
declare -A libc=([release]=$glibc [static]=$glibc [portable]=$musl)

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

# The floor of each kind of build: a program that only exits.
declare -A floor=([release]=/bin/true)
printf 'int main(void) { return 0; }\n' >exit.c
cc -O2 -static -o exit-glibc exit.c
floor[static]=$work/exit-glibc
if [[ -n ${binary[portable]:-} ]]; then
  musl-gcc -O2 -static -o exit-musl exit.c
  floor[portable]=$work/exit-musl
fi

# A VMS file of LENGTH random bytes that stores NAME; the picture alone
# beside it.
make_vms() { # FILE LENGTH NAME
  head -c "$2" /dev/urandom >"$1.picture"
  bash "$root/tests/make_vms.sh" "image/png $3" <"$1.picture" >"$1"
}
make_vms big.vms 65535 big.png
make_vms one.vms 1 one.png

# The scenarios: the input, the name it stores, and whether a file of that
# name is there before the run.
declare -A input=([new]=big.vms [replace]=big.vms [one]=one.vms)
declare -A output=([new]=big.png [replace]=big.png [one]=one.png)
prepare() { # SCENARIO
  rm -f big.png one.png
  if [ "$1" = replace ]; then printf 'old\n' >big.png; fi
}
missing=0
# The run left the whole picture under its name, and nothing else.
picture_ok() { # SCENARIO WHAT
  if ! cmp -s "${input[$1]}.picture" "${output[$1]}"; then
    echo "MISSED  $2: the run did not write the picture"
    missing=1
  fi
}

instructions() { # COMMAND...: the instructions of the whole process
  env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
trace() { # LOG COMMAND...
  local log=$1
  shift
  env -i strace -f -qq -o "$log" "$@" >/dev/null 2>"$work/stderr"
}
syscall_count() { grep -c -E '^([0-9]+ +)?[a-z_0-9]+\(' "$1"; }
peak_kib() { env -i /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

# The conditions of the counts: /proc, and unnamed files in the scratch
# folder (the standard errors of the runs go to files).
# valgrind reads /proc/self/maps; the counts are of a run with /proc there.
[ -r /proc/self/maps ] && [ -d /proc/self/fd ] || { echo "bench: needs /proc, which is not mounted"; exit 2; }
printf '%s\n' '#define _GNU_SOURCE' '#include <fcntl.h>' \
  'int main(void) { return open(".", O_TMPFILE | O_WRONLY, 0600) < 0; }' >unnamed.c
cc -O2 -o unnamed unnamed.c
./unnamed || { echo "bench: the scratch folder $work takes no unnamed files"; exit 2; }

declare -A ins sys rss
for b in "${builds[@]}"; do
  ins[$b-floor]=$(instructions "${floor[$b]}")
  for s in new replace one; do
    prepare "$s"
    ins[$b-$s]=$(instructions "${binary[$b]}" "${input[$s]}")
    picture_ok "$s" "$b, $s, instructions"
    prepare "$s"
    trace "$work/$b-$s.log" "${binary[$b]}" "${input[$s]}"
    picture_ok "$s" "$b, $s, system calls"
    sys[$b-$s]=$(syscall_count "$work/$b-$s.log")
    if [ "$check" != 1 ]; then
      prepare "$s"
      rss[$b-$s]=$(peak_kib "${binary[$b]}" "${input[$s]}")
      picture_ok "$s" "$b, $s, memory"
    fi
  done
done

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

if [ "$check" != 1 ]; then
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
    sed -E 's/^[0-9]+ +//' "$work/release-$s.log" | sed -n '/"Vantrel v/,$p' |
      sed -n 's/^\([a-z_0-9]*\)(.*/\1/p' |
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
fi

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
[ "$missing" = 0 ] || missed=1
exit "$missed"
