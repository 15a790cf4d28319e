#!/usr/bin/env bash
# A power cut right after the tool replaced a file: after it, the file holds
# the old bytes or the whole picture, never less. The cut is made the way
# it happens: on xfs on a loop device, which does not flush a file's data
# when it is renamed over another (default ext4 does, and would hide a
# missing flush), the journal is committed by an fsync of another file,
# then the file system is shut down without flushing its log, and mounted
# again.
#
# Usage: power_cut.sh TOOL. Needs root, a loop device and xfsprogs: it
# skips (status 77) without them, and fails under CI=true, where they must
# be there.
set -euo pipefail
tool=$(realpath "$1")

# The file system is mounted in a mount namespace of its own where one can
# be had: a namespace that another process makes meanwhile (a test that
# hides /proc, say) would otherwise hold a copy of the mount, so that the
# file system outlived its unmount and came back still shut down.
if [ -z "${POWER_CUT_ALONE:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null &&
   unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private env POWER_CUT_ALONE=1 bash "$0" "$@"
fi

skip() {
  if [ "${CI:-}" = true ]; then
    echo "power cut: $1; CI needs it"
    exit 1
  fi
  echo "power cut skipped: $1"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root"
for program in losetup mkfs.xfs xfs_io mount umount; do
  command -v "$program" >/dev/null || skip "needs $program (xfsprogs, mount)"
done

work=$(mktemp -d)
device=
cleanup() {
  mountpoint -q "$work/mnt" && umount "$work/mnt"
  [ -n "$device" ] && losetup -d "$device"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/mnt"
# xfs wants at least 300 MiB; the file is sparse.
truncate -s 320M "$work/disk"
device=$(losetup -f --show "$work/disk" 2>/dev/null) || skip "no loop device"
mkfs.xfs -q -f "$device"

# The input, outside the file system that is cut: a 65,535-byte picture.
head -c 65535 /dev/urandom >"$work/picture"
bash "$(dirname "$0")/make_vms.sh" 'image/jpeg photo.jpg' <"$work/picture" >"$work/in.vms"

for round in 1 2 3; do
  mount "$device" "$work/mnt"
  # The old file, safely on the disk before the run.
  printf 'old contents %s\n' "$round" >"$work/mnt/photo.jpg"
  sync
  (cd "$work/mnt" && "$tool" "$work/in.vms" 2>/dev/null)
  xfs_io -f -c 'pwrite -q 0 4096' -c fsync "$work/mnt/other"
  xfs_io -x -c shutdown "$work/mnt"
  umount "$work/mnt"
  mount "$device" "$work/mnt"
  if ! cmp -s "$work/picture" "$work/mnt/photo.jpg"; then
    echo "power cut, round $round: the replaced file is not the whole picture:"
    ls -l "$work/mnt"
    exit 1
  fi
  rm -f "$work/mnt/photo.jpg" "$work/mnt/other"
  umount "$work/mnt"
done
echo "power cut: the replaced file held the whole picture after each of 3 cuts"
