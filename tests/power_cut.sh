#!/usr/bin/env bash
# A power cut at every system call of a run. For each call of a clean run,
# the tool is held at the entry of that call (strace delays it, and the
# script sees it stopped there), the file system is shut down, the tool is
# killed, the file system is unmounted and mounted again, and what the
# folder then holds is checked: a replaced file is the old one, whole, or
# the whole picture, each with its mode and one link; a new name is
# missing, empty or the whole picture; the input is unchanged; no other
# visible name is there. Hidden names (.vantrel-...) that remain are
# counted and shown.
#
# Three kinds of cut: the log lost (the file system shut down as it
# stands); the log flushed first, not the data; and the journal committed
# by an fsync of another file, the data not written back. Both ways of the
# tool: an unnamed file named by its descriptor, and the named way (every
# link refused, and /proc hidden where a mount namespace can be had). On
# xfs, which does not flush a file's data when it is renamed over another
# (ext4 and btrfs do, and would hide a missing flush), and on ext4
# (data=ordered) and btrfs where the machine has them and the kernel can
# shut them down.
#
# Every mount is of a fresh loop device over a fresh copy of the image
# (xfs with -o nouuid), so that a copy of a mount held by another mount
# namespace (one that a service start makes meanwhile) cannot hand a shut
# down file system back to the next mount.
#
# Usage: power_cut.sh TOOL [--quick] [FILESYSTEM...]  (default: xfs ext4 btrfs)
# --quick cuts a replacement only, the unnamed way, with the journal
# committed, on xfs: the test suite's own run. The others run in turn, xfs
# first, each where the time so far and its estimate fit POWER_CUT_SECONDS
# (default 300); xfs always runs whole. POWER_CUT_JOBS sets how many cuts
# run at once (default: the processors).
# Needs root, loop devices, strace, xfsprogs and mount: it skips (status
# 77) without them, and fails under CI=true, where they must be there.
set -euo pipefail
umask 022
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tools/common.sh"

skip() {
  if [ "${CI:-}" = true ]; then
    echo "power cut: needs $1, which CI must have"
    exit 1
  fi
  echo "needs: $1"
  exit 77
}

# Attaches a fresh loop device to FILE and prints its name; another
# process may take the same free device at the same moment, so a busy one
# is tried again.
attach() { # FILE
  local device try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    if device=$(losetup -f --show "$1" 2>/dev/null); then
      echo "$device"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Unmounts FOLDER; a process that has just ended may hold it a moment longer.
unmount() { # FOLDER
  local try
  for try in $(seq 1 50); do
    umount "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  umount "$1"
}

mount_fs() { # FS DEVICE FOLDER
  case $1 in
    xfs) mount -o nouuid "$2" "$3" ;;
    ext4) mount -o data=ordered "$2" "$3" ;;
    btrfs) mount "$2" "$3" ;;
  esac
}

# The folder's state after the cut, in a word, or "FAIL: why".
verdict() { # SCENARIO FOLDER
  local folder=$2 name extra= hidden=0 state want
  for name in $(ls -A "$folder"); do
    case $name in
      in.vms | photo.jpg) ;;
      .vantrel-*) hidden=$((hidden + 1)) ;;
      *) extra="$extra $name" ;;
    esac
  done
  [ -z "$extra" ] || { echo "FAIL: other names:$extra"; return; }
  cmp -s "$folder/in.vms" "$work/in.vms" || { echo "FAIL: the input changed"; return; }
  if [ ! -e "$folder/photo.jpg" ]; then
    [ "$1" = new ] && state=missing || { echo "FAIL: the old file is gone"; return; }
  else
    [ "$(stat -c %h "$folder/photo.jpg")" = 1 ] || { echo "FAIL: photo.jpg has other links"; return; }
    if cmp -s "$folder/photo.jpg" "$work/picture"; then
      state=picture
      [ "$1" = new ] && want=644 || want=640
    elif [ "$1" = replace ] && cmp -s "$folder/photo.jpg" "$work/old"; then
      state=old
      want=640
    elif [ "$1" = new ] && [ ! -s "$folder/photo.jpg" ]; then
      state=empty
      want=$(stat -c %a "$folder/photo.jpg")
    else
      echo "FAIL: photo.jpg is neither the old file nor the whole picture ($(stat -c %s "$folder/photo.jpg") bytes)"
      return
    fi
    [ "$(stat -c %a "$folder/photo.jpg")" = "$want" ] ||
      { echo "FAIL: photo.jpg ($state) has mode $(stat -c %a "$folder/photo.jpg")"; return; }
  fi
  [ "$hidden" = 0 ] || state="$state+hidden"
  echo "$state"
}

# Starts the tool on in.vms in the current folder, the WAY way, under
# strace with RULES, its trace in LOG; the process becomes strace.
start_run() { # WAY LOG RULE...
  local way=$1 log=$2
  shift 2
  local command=(strace -qq -o "$log" -n "$@" -- "$tool" in.vms)
  if [ "$way" = named ]; then
    # Every link refused: the unnamed file can be named neither by its
    # descriptor nor through /proc; and /proc hidden where it can be.
    command=(strace -qq -o "$log" -n -e inject=linkat:error=ENOENT "$@" -- "$tool" in.vms)
    if [ -n "$hide_proc" ]; then
      command=(unshare --mount --propagation private sh -c 'mount -t tmpfs none /proc && exec "$@"'
               sh "${command[@]}")
    fi
  fi
  exec "${command[@]}" 2>/dev/null
}

# Kills the tool by its process number, waits until it has let go of the
# file system, then ends its tracer, which would otherwise sit out the
# delay it was asked for.
stop_run() { # TOOL STRACE
  local try
  [ -n "$1" ] && kill -KILL "$1" 2>/dev/null
  for try in $(seq 1 100); do
    [ -n "$1" ] && [ -e "/proc/$1" ] && [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" != Z ] || break
    sleep 0.02
  done
  kill -KILL "$2" 2>/dev/null
  wait "$2" 2>/dev/null || true
}

# One cut: the run of SCENARIO the WAY way on FS, held at call NAME #WHEN
# (system call number NUMBER), cut KIND. Prints one line.
one_cut() { # FS KIND WAY SCENARIO NAME WHEN NUMBER
  local fs=$1 kind=$2 way=$3 scenario=$4 name=$5 when=$6 number=$7
  local dir device pid strace_pid state try stopped=
  dir=$(mktemp -d "$work/cut.XXXXXX")
  cp --sparse=always "$work/$fs-$scenario.img" "$dir/disk"
  mkdir "$dir/mnt"
  device=$(attach "$dir/disk") || { echo "FAIL: no loop device"; return; }
  mount_fs "$fs" "$device" "$dir/mnt"
  (cd "$dir/mnt/work" && start_run "$way" "$dir/trace" -e "inject=$name:delay_enter=60s:when=$when") &
  strace_pid=$!
  # Held at the entry of the call: the tool is stopped for its tracer with
  # that call's number in /proc. Up to 30 s: a loaded machine may take a
  # while to bring the run there, and only a run that never comes fails.
  for try in $(seq 1 600); do
    pid=$(cat "/proc/$strace_pid/task/$strace_pid/children" 2>/dev/null | tr -d ' ') || pid=
    if [ -n "$pid" ] && [ "$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null)" = "$number" ] &&
       [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)" = t ]; then
      stopped=1
      break
    fi
    sleep 0.05
  done
  if [ -z "$stopped" ]; then
    stop_run "$pid" "$strace_pid"
    unmount "$dir/mnt"; losetup -d "$device"; rm -rf "$dir"
    echo "FAIL: the run was never held at $name #$when"
    return
  fi
  case $kind in
    lost) xfs_io -x -c shutdown "$dir/mnt" ;;
    flushed) xfs_io -x -c 'shutdown -f' "$dir/mnt" ;;
    committed)
      xfs_io -c 'pwrite -q 0 4096' -c fsync "$dir/mnt/aside/other"
      xfs_io -x -c shutdown "$dir/mnt"
      ;;
  esac
  stop_run "$pid" "$strace_pid"
  unmount "$dir/mnt"
  losetup -d "$device"
  device=$(attach "$dir/disk") || { echo "FAIL: no loop device"; return; }
  if ! mount_fs "$fs" "$device" "$dir/mnt" 2>"$dir/mount.err"; then
    losetup -d "$device"
    echo "FAIL: the file system did not mount again: $(cat "$dir/mount.err")"
    rm -rf "$dir"
    return
  fi
  state=$(verdict "$scenario" "$dir/mnt/work")
  unmount "$dir/mnt"
  losetup -d "$device"
  rm -rf "$dir"
  echo "$state"
}

if [ "${1:-}" = --cut ]; then
  shift
  tool=$1 work=$2 hide_proc=$3
  shift 3
  printf '%s %s %s %s %s#%s: %s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$(one_cut "$@")"
  exit 0
fi

tool=$(realpath "$1")
shift
quick=
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(xfs ext4 btrfs)
[ -z "$quick" ] || wanted=(xfs)

[ "$(id -u)" = 0 ] || skip "root"
for program in losetup mkfs.xfs xfs_io mount umount strace cmp; do
  command -v "$program" >/dev/null || skip "$program (xfsprogs, mount, strace)"
done

work=$(mktemp -d)
cleanup() {
  local m
  for m in "$work"/cut.*/mnt "$work"/make/mnt "$work"/clean/mnt; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m" || umount -l "$m"; fi
  done
  losetup -j "$work" 2>/dev/null | cut -d: -f1 | xargs -r -n 1 losetup -d 2>/dev/null || true
  for m in "$work"/*.img "$work"/cut.*/disk; do
    [ -e "$m" ] && losetup -j "$m" | cut -d: -f1 | xargs -r -n 1 losetup -d 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
probe=$(attach /dev/null 2>/dev/null) && losetup -d "$probe" ||
  { truncate -s 1M "$work/probe" && probe=$(attach "$work/probe") && losetup -d "$probe"; } ||
  skip "a free loop device"

# The input: a 65,535-byte picture, and the old file's bytes.
head -c 65535 /dev/urandom >"$work/picture"
bash "$here/make_vms.sh" 'image/jpeg photo.jpg' <"$work/picture" >"$work/in.vms"
printf 'old contents\n' >"$work/old"

# /proc hidden for the named way, where a private mount namespace can be had.
hide_proc=
if unshare --mount --propagation private sh -c 'mount -t tmpfs none /proc' 2>/dev/null; then
  hide_proc=1
fi

# Makes the image of SCENARIO for the file system $fs ($size, made by
# $make) afresh and leaves it mounted on $work/make/mnt, from $device.
make_image() { # SCENARIO
  image=$work/$fs-$1.img
  truncate -s 0 "$image"
  truncate -s "$size" "$image"
  "${make[@]}" "$image" >/dev/null
  device=$(attach "$image") || skip "a free loop device"
  mount_fs "$fs" "$device" "$work/make/mnt"
  mkdir "$work/make/mnt/work" "$work/make/mnt/aside"
  cp "$work/in.vms" "$work/make/mnt/work/in.vms"
  head -c 4096 /dev/zero >"$work/make/mnt/aside/other"
  if [ "$1" = replace ]; then
    cp "$work/old" "$work/make/mnt/work/photo.jpg"
    chmod 0640 "$work/make/mnt/work/photo.jpg"
  fi
  sync
}
done_with_image() {
  unmount "$work/make/mnt"
  losetup -d "$device"
}

# Each file system that the machine can make and shut down: an image with
# the folder `work` (the input, and the old file for a replacement, safely
# on the disk) and `aside/other`, the file whose fsync commits the journal.
filesystems=()
mkdir -p "$work/make/mnt"
for fs in "${wanted[@]}"; do
  case $fs in
    xfs) size=320M make=(mkfs.xfs -q -f) ;;
    ext4) size=64M make=(mkfs.ext4 -q -F) ;;
    btrfs) size=128M make=(mkfs.btrfs -q -f) ;;
    *) echo "power cut: no such file system here: $fs" >&2; exit 2 ;;
  esac
  if ! command -v "${make[0]}" >/dev/null; then
    [ "$fs" = xfs ] && skip "mkfs.xfs (xfsprogs)"
    echo "power cut: $fs skipped: no ${make[0]}"
    continue
  fi
  usable=1
  for scenario in new replace; do
    make_image "$scenario"
    # Can the kernel shut this file system down? (btrfs only recently.)
    if [ "$scenario" = new ] && ! xfs_io -x -c 'shutdown -f' "$work/make/mnt/aside" 2>/dev/null; then
      usable=
    fi
    done_with_image
    if [ "$scenario" = new ] && [ -n "$usable" ]; then
      # The probe shut it down: make it again.
      make_image new
      done_with_image
    fi
    [ -n "$usable" ] || break
  done
  if [ -z "$usable" ]; then
    [ "$fs" = xfs ] && skip "a kernel that can shut xfs down"
    echo "power cut: $fs skipped: this kernel cannot shut it down"
    continue
  fi
  filesystems+=("$fs")
done

# The calls of a clean run of each scenario and way, from the banner on:
# name, which call of that name it is, and its number.
ways=(unnamed named)
scenarios=(new replace)
kinds="lost flushed committed"
if [ -n "$quick" ]; then
  ways=(unnamed)
  scenarios=(replace)
  kinds=committed
fi
for fs in "${filesystems[@]}"; do
  : >"$work/jobs-$fs"
  for way in "${ways[@]}"; do
    for scenario in "${scenarios[@]}"; do
      dir=$work/clean
      rm -rf "$dir"
      mkdir -p "$dir/mnt"
      cp --sparse=always "$work/$fs-$scenario.img" "$dir/disk"
      device=$(attach "$dir/disk")
      mount_fs "$fs" "$device" "$dir/mnt"
      log=$dir/trace
      if ! (cd "$dir/mnt/work" && start_run "$way" "$log"); then
        unmount "$dir/mnt"
        losetup -d "$device"
        echo "power cut: the clean run on $fs ($way, $scenario) failed"
        exit 1
      fi
      state=$(verdict "$scenario" "$dir/mnt/work")
      unmount "$dir/mnt"
      losetup -d "$device"
      [ "$state" = picture ] || { echo "power cut: the clean run on $fs ($way, $scenario) gave $state"; exit 1; }
      # Every call from the banner on, with which call of its name it is
      # and its number, once for each kind of cut.
      traced_calls "$log" | awk -v fs="$fs" -v way="$way" -v scenario="$scenario" -v kinds="$kinds" '
        way == "named" && $1 == "linkat" { next }
        { count = split(kinds, kind, " ")
          for (k = 1; k <= count; k++) print fs, kind[k], way, scenario, $1, $2, $3 }' >>"$work/jobs-$fs"
      rm -rf "$dir"
    done
  done
done

jobs=${POWER_CUT_JOBS:-$(nproc)}
budget=${POWER_CUT_SECONDS:-300}
start=$(date +%s)
results=$work/results
: >"$results"
cut_on=()
for fs in "${filesystems[@]}"; do
  count=$(wc -l <"$work/jobs-$fs")
  elapsed=$(($(date +%s) - start))
  done_so_far=$(wc -l <"$results")
  # Each further file system where its estimate, at the rate so far, fits.
  if [ "$fs" != xfs ] && [ "$done_so_far" -gt 0 ] &&
     [ $((elapsed + count * elapsed / done_so_far)) -gt "$budget" ]; then
    echo "power cut: $fs skipped: its $count cuts would not end within ${budget} s"
    continue
  fi
  xargs -P "$jobs" -L 1 bash "$0" --cut "$tool" "$work" "$hide_proc" <"$work/jobs-$fs" >>"$results"
  cut_on+=("$fs")
done
seconds=$(($(date +%s) - start))

failed=$(grep -c 'FAIL' "$results" || true)
total=$(wc -l <"$results")
echo "power cut: $total cuts on ${cut_on[*]} in $seconds s ($jobs at once)${hide_proc:+, /proc hidden on the named way}"
# A summary by file system, scenario and way: how many cuts left each state.
awk '{ state = $0; sub(/^[^:]*: /, "", state); if (state ~ /^FAIL/) state = "FAIL"
       n[$1 " " $4 " " $3 ": " state]++ }
     END { for (k in n) printf "  %-40s %d\n", k, n[k] }' "$results" | sort
# Where hidden names remained: the calls of the run at which that happened.
if grep -q 'hidden' "$results"; then
  echo "hidden names remained after cuts at:"
  grep 'hidden' "$results" | awk '{ print "  " $1 " " $3 " " $4 " " $5 }' | sort | uniq -c
fi
if [ "$failed" != 0 ]; then
  echo "power cut: $failed of $total cuts broke the promise:"
  grep -m 40 'FAIL' "$results"
  exit 1
fi
