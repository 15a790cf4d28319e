# What the project's scripts share, sourced by them (bash):
#   source "$(dirname "$0")/../tools/common.sh"
# It reads files relative to the clone's root, whose path it sets as
# $vantrel_root.
vantrel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The VMS header's fields, read from where the code defines them
# (picture/header.h): its size, after which the picture's bytes start, the
# offset of the picture's length, and the description's offset and size.
header_constant() { # NAME
  sed -n "s/^constexpr std::size_t $1 = \([0-9]*\);.*/\1/p" "$vantrel_root/picture/header.h"
}
vantrel_header_size=$(header_constant kHeaderSize)
vantrel_length_offset=$(header_constant kLengthOffset)
vantrel_description_offset=$(header_constant kDescriptionOffset)
vantrel_description_size=$(header_constant kDescriptionSize)

# The system calls of a run's strace log from the banner's write on, one a
# line: the call's name, which call of that name it is in the whole log (as
# strace's when= counts them), and its number where the log shows it (-n:
# "[ 257] openat(...", else -). A process number before each line (-f) is
# taken away; lines that are no call (a signal, an exit, a resumed call)
# are skipped. The one reader of traced calls for the scripts.
traced_calls() { # LOG
  awk '{ line = $0; sub(/^[0-9]+ +/, "", line); number = "-"
         if (match(line, /^\[ *[0-9]+\] /)) {
           number = substr(line, 1, RLENGTH); gsub(/[^0-9]/, "", number)
           line = substr(line, RLENGTH + 1)
         }
         if (!match(line, /^[a-z_0-9]+\(/)) next
         name = substr(line, 1, RLENGTH - 1)
         seen[name]++
         if (index(line, "\"Vantrel v")) counting = 1
         if (counting) print name, seen[name], number }' "$1"
}

# The indented lines after the marker `<!-- MARK -->` in FILE (README.md,
# HACKING.md), unindented.
doc_block() { # FILE MARK
  awk -v mark="<!-- $2 -->" 'found && !/^    / { exit } found { sub(/^    /, ""); print }
                             $0 == mark { found = 1 }' "$vantrel_root/$1"
}
readme_block() { doc_block README.md "$1"; } # MARK

# Runs the README's two commands for a newcomer, as they stand: the tool on
# the bundled example, then every test; each through RUNNER, a function
# given what the command is for ("the tool", "the tests") and the command.
# Fails where README lacks one, or where RUNNER fails.
newcomer_commands() { # RUNNER
  local which command
  for which in "the tool" "the tests"; do
    command=$(readme_block "newcomer: $which")
    [ -n "$command" ] || { echo "README lacks the command for $which"; return 1; }
    "$1" "$which" "$command" || return 1
  done
}

# The marks in FILE that start with PREFIX, in order, one a line.
doc_marks() { # FILE PREFIX
  sed -n "s/^<!-- \($2[^>]*\) -->\$/\1/p" "$vantrel_root/$1"
}

# The project's version, as project() in CMakeLists.txt writes it once.
project_version() {
  sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/p' "$vantrel_root/CMakeLists.txt"
}

# The date of the latest changelog entry, from its trailer " -- NAME  DATE".
changelog_date() {
  sed -n '/^ -- /{s/^ -- .*>  \(.*\)$/\1/p;q;}' "$vantrel_root/packaging/debian/changelog"
}

# Wine as Debian's wine64 package installs it (the wine command comes with
# another package).
wine=/usr/lib/wine/wine64

# Makes a wine prefix of its own in DIR and sets what every run there needs:
# no chatter from wine on standard error, names and arguments in UTF-8 (wine
# reads them in the locale's encoding), a runtime folder of its own (wine
# says on standard error where XDG_RUNTIME_DIR is unset or another user's,
# as after su), and dot names not hidden by themselves, so that only the
# hidden attribute the program sets hides its temporary.
wine_prefix() { # DIR
  mkdir -p "$1/runtime"
  chmod 0700 "$1/runtime"
  export WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$1/runtime
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
}

# Ends wine's server for the prefix in $WINEPREFIX: it outlives the programs
# it ran and writes into its prefix for a while.
end_wine() {
  { /usr/lib/wine/wineserver64 -k; /usr/lib/wine/wineserver64 -w; } 2>/dev/null || true
}

# "P passed, F failed, S skipped" from a ctest run's output in LOG: P the
# tests that ran and passed (ctest's "tests passed" counts the skipped ones
# too), S those its closing list marks (Skipped). Fails where LOG holds no
# closing line of ctest's. In a terminal, ctest colours its lines and the
# line ends are CR LF: both are taken away first.
ctest_counts() { # LOG
  sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r$//' "$1" | awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ { failed = $4; total = $NF; seen = 1 }
    /^[[:space:]]*[0-9]+ - .* \(Skipped\)$/ { skipped++ }
    END { if (!seen) exit 1
          printf "%d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }'
}

# Runs ctest with ARGS, all it says shown, then LABEL and its counts on a
# line of their own; ctest's status.
ctest_run() { # LABEL ARGS...
  local label=$1 log status=0
  shift
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || status=$?
  echo "$label: $(ctest_counts "$log" || echo "no closing line from ctest")"
  rm -f "$log"
  return "$status"
}

# "P passed, F failed, S skipped" from a GoogleTest binary's output in LOG.
# In brief mode GoogleTest prints no count of the failed tests, only the
# count of those that ran and of those that passed or skipped: the failed
# are the rest, in either mode. Fails where LOG holds no closing line of
# GoogleTest's.
gtest_counts() { # LOG
  sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r$//' "$1" | awk '
    /^\[==========\] [0-9]+ tests? from .* ran/ { total = $2; seen = 1 }
    /^\[  PASSED  \] [0-9]+ test/ { passed = $4 }
    /^\[  SKIPPED \] [0-9]+ test/ { skipped = $4 }
    END { if (!seen) exit 1
          printf "%d passed, %d failed, %d skipped\n", passed, total - passed - skipped, skipped }'
}

# What a GoogleTest binary said in full in LOG, less its passed and skipped
# cases: the failed cases whole, and every line outside a case (a crash's,
# the closing lines).
failed_cases() { # LOG
  awk '/^\[ RUN      \] / { held = $0 "\n"; within = 1; next }
       within && /^\[       OK \] |^\[  SKIPPED \] / { within = 0; next }
       within && /^\[  FAILED  \] / { printf "%s%s\n", held, $0; within = 0; next }
       within { held = held $0 "\n"; next }
       { print }
       END { if (within) printf "%s", held }' "$1"
}

# Runs a GoogleTest binary (COMMAND, its last word the binary or what runs
# it), with LABEL: its counts where it passes, what its failed cases and
# its closing lines said where it does not, and its status. A failing
# run's line never says "0 failed": where no test failed, the binary itself
# did, and the line says so instead. With SUITE_LOG set, all it said is
# kept there, for tools/skips.sh.
suite() { # LABEL COMMAND...
  local label=$1 log status=0 counts
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" = 0 ] || failed_cases "$log"
  if ! counts=$(gtest_counts "$log"); then
    counts="no closing line from GoogleTest"
    [ "$status" = 0 ] || counts="ended with status $status and $counts"
  elif [ "$status" != 0 ] && [[ $counts == *" 0 failed,"* ]]; then
    counts="ended with status $status, though GoogleTest counted ${counts/ 0 failed,/ no failure,}"
  fi
  [ -z "${SUITE_LOG:-}" ] || cp "$log" "$SUITE_LOG"
  rm -f "$log"
  echo "$label: $counts"
  return "$status"
}

# What the tree under DIR holds, one entry a line, sorted: its path, its
# owner, mode and kind, and a regular file's size; each PRUNE (a path as
# find shows it, ./var/log) is left out with all below it.
inventory() { # DIR [PRUNE...]
  local prune=() path
  for path in "${@:2}"; do prune+=(-path "$path" -prune -o); done
  (cd "$1" && find . -xdev "${prune[@]}" \( -type f -printf '%p %U:%G %m %y %s\n' \
     -o -printf '%p %U:%G %m %y\n' \) | LC_ALL=C sort)
}

# True where a run of GNOME's factory (tests/services_test.sh ... gnome)
# ended with STATUS and said SAID as it does where bubblewrap gets no user
# namespace, as in any chroot: the one skip an installed factory may make.
no_user_namespace_skip() { # STATUS SAID
  [ "$1" = 77 ] && [ "$2" = "$(bash "$vantrel_root/tests/services_test.sh" --user-namespace-skip)" ]
}

# Runs COMMAND on the bundled example in a fresh folder inside PARENT, and
# checks that the picture is the example's bytes after the header and that
# nothing else is left there. Says why on failure.
check_example() { # LABEL PARENT COMMAND...
  local label=$1 dir sample=$vantrel_root/examples/sample.vms
  dir=$(mktemp -d -p "$2")
  shift 2
  (cd "$dir" && "$@" "$sample" 2>"$dir.err") ||
    { cat "$dir.err"; echo "$label: the example failed"; return 1; }
  tail -c +$((vantrel_header_size + 1)) "$sample" | cmp - "$dir/vantrel.png" ||
    { echo "$label: the picture differs"; return 1; }
  [ "$(ls -A "$dir")" = vantrel.png ] || { ls -A "$dir"; echo "$label: stray files"; return 1; }
  rm -f "$dir.err"
  echo "$label: example extracted"
}
