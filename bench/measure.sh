# Builds every Linux build and measures a run of each; sourced by
# bench/run.sh (the report) and bench/check.sh (the check), from the clone's
# root, with $measure_memory set to 1 where peak memory is wanted.
#
# Every figure is taken with an empty environment (env -i), so that it does
# not grow with the caller's variables, and every measured run's output is
# compared with the picture ($missing is 1 where one is not). For each
# build: the instructions (callgrind) of an exit-only program of the same
# kind (/bin/true for the dynamic build, a static exit-only program built
# here with the same C library for the static ones) and of a run for a new
# name, a replaced file and a 1-byte picture; the system calls of the whole
# run, under these conditions, which are verified first: the scratch folder
# takes unnamed files (O_TMPFILE), /proc is there, standard error is a file,
# not a terminal. The traces stay in $work until the caller ends.
source tools/common.sh
source bench/limits.sh
root=$PWD
declare -A provides=([valgrind]=valgrind [strace]=strace [/usr/bin/time]=time [cc]=gcc)
for tool in valgrind strace /usr/bin/time cc; do
  command -v "$tool" >/dev/null || { echo "bench: needs $tool (Debian: ${provides[$tool]})" >&2; exit 2; }
done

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
    if [ "${measure_memory:-0}" = 1 ]; then
      prepare "$s"
      rss[$b-$s]=$(peak_kib "${binary[$b]}" "${input[$s]}")
      picture_ok "$s" "$b, $s, memory"
    fi
  done
done

