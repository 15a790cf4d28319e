# The limits of the cost check (bench/check.sh), written once; sourced.
#
# Instructions: the most a run may cost above its exit-only program, each
# about 6,000 above what the build cost when it was set, so that a little
# more work fits and a slip of 20,000 does not. System calls: exact, for
# the whole run from execve to exit_group, for each C library release the
# supported systems have (glibc 2.36 and musl 1.2.3 in Debian 12, glibc
# 2.41 and musl 1.2.5 in Debian 13); another release has no counts and
# fails the check until they are written here. The release build links
# the system's glibc, the static build links it too, the portable build
# links musl. With glibc 2.41 the release build makes 4 more calls to
# replace a file (calls_changed, below): that glibc takes random bits from the kernel's vDSO, and
# its first call maps two pages for its state with the signals held (two
# mmap, two rt_sigprocmask). The calls from the banner on, one by one, are
# in tests/calls.md, for the release build with the C library below.
declare -A limit=([release]=35000 [static]=14000 [portable]=16000)
declare -A calls=(
  [glibc-2.36:release-new]=50 [glibc-2.36:release-replace]=74
  [glibc-2.36:static-new]=32 [glibc-2.36:static-replace]=56
  [musl-1.2.3:portable-new]=29 [musl-1.2.3:portable-replace]=55
  [glibc-2.41:release-new]=50 [glibc-2.41:release-replace]=78
  [glibc-2.41:static-new]=32 [glibc-2.41:static-replace]=56
  [musl-1.2.5:portable-new]=29 [musl-1.2.5:portable-replace]=55
)
calls_table_libc=glibc-2.36
# What another C library release changes in the release build's calls from
# the banner on, against tests/calls.md: "call change" pairs, for a new name
# and a replaced file. Each release the check compares has an entry, empty
# where it changes nothing.
declare -A calls_changed=(
  [glibc-2.36:new]="" [glibc-2.36:replace]=""
  [glibc-2.41:new]="" [glibc-2.41:replace]="mmap +2 rt_sigprocmask +2"
)

# The figures when the limits were last looked at, which the report prints
# beside its own.
last_report() {
  cat <<'REPORT'
The last recorded report (2027-01-02, Debian 12, x86-64, 15 cores), after
the look began to open the old file through its own descriptor; the peak
memory as it was before that change:

    run                instructions  above-floor  peak-KiB  syscalls
    release-floor            108601            -         -         -
    release-new              133888        25287      1308        50
    release-replace          134898        26297      1308        74
    release-one              133751        25150      1464        50
    static-floor              17200            -         -         -
    static-new                25224         8024       672        32
    static-replace            26210         9010       544        56
    static-one                24957         7757       544        32
    portable-floor              763            -         -         -
    portable-new               9760         8997       576        29
    portable-replace          11285        10522       428        55
    portable-one              11137        10374       576        29

On Debian 13 (glibc 2.41, musl 1.2.5), the same day: 50, 78, 32, 56, 29
and 55 system calls; instructions above the floor for a new name and a
replacement: release -2,762 and -1,565 (below /bin/true, which costs more
there than the release build's whole run), static 11,672 and 12,845,
portable 9,111 and 10,678.

The release build's figure fell from 28,153 to 25,263 when the tool
stopped linking the Windows name rules (their tables, relocations and the
imports strcspn and strlen) and every look at a file went through one
library function, fstatat: with immediate binding each imported function
costs every run a lookup at start.

The check was shown to fail on a 20 ms sleep at start (one more system
call in every build), a loop of about 20,000 instructions (about 47,900
above /bin/true for the release build), an added fsync of the new file
and its folder (four more calls for a new name), and a build that writes
no picture.

300 runs of 65,535 bytes in a shell loop, wall seconds, median of 5 rounds
taken in turns (bash bench/run.sh 300), before that change:
  loop                 seconds      x-dd
  dd                     0.512     1.000
  true                   0.296     0.538
  release-new            0.530     1.035
  release-replace        0.446     0.943
  static-new             0.390     0.842
  static-replace         0.408     0.809
  portable-new           0.310     0.674
  portable-replace       0.369     0.717

REPORT
}
