#!/usr/bin/env bash
# What the desktop and file(1) make of a VMS file, with the project's type
# and magic entry and nothing of an install:
#   desktop_test.sh SOURCE-DIR gio CONTENT NAME TYPE    gio's type for the file
#   desktop_test.sh SOURCE-DIR file CONTENT TYPE [DESCRIPTION]
# CONTENT is "picture" (the bundled example), "unsigned" (the same bytes
# with no signature), or, for file(1), "inner:NAME", a VMS file around
# tests/samples/NAME ("bitmap": a 2 x 2 Windows bitmap). Skips (77) where
# gio, update-mime-database or file is missing.
set -euo pipefail
source_dir=$1 how=$2 content=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A Windows bitmap of 2 x 2 pixels, 24 bits each: its file header, its info
# header, then two rows of 8 bytes.
bitmap() {
  printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0'
  printf '\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0'
  printf '\0%.0s' {1..16}
  printf '\xff%.0s' {1..16}
}

sample() { # NAME: the content under NAME in the scratch folder
  case $content in
  inner:bitmap) bitmap | bash "$source_dir/tests/make_vms.sh" "image/bmp x.bmp" >"$scratch/$1" ;;
  inner:*)
    bash "$source_dir/tests/make_vms.sh" "image/x x" <"$source_dir/tests/samples/${content#inner:}" \
      >"$scratch/$1"
    ;;
  *)
    cp "$source_dir/examples/sample.vms" "$scratch/$1"
    if [ "$content" = unsigned ]; then
      printf 'NK' | dd of="$scratch/$1" conv=notrunc status=none
    fi
    ;;
  esac
}

case $how in
gio)
  name=$4 want=$5
  for tool in gio update-mime-database; do
    command -v "$tool" >/dev/null || { echo "needs: $tool (libglib2.0-bin, shared-mime-info)"; exit 77; }
  done
  # The type in a database of its own, beside the system's.
  mkdir -p "$scratch/data/mime/packages"
  cp "$source_dir/desktop/vantrel.xml" "$scratch/data/mime/packages/"
  update-mime-database "$scratch/data/mime" >/dev/null 2>&1
  mkdir "$scratch/files"
  sample "files/$name"
  info=$(XDG_DATA_HOME=$scratch/data gio info -a standard::content-type "$scratch/files/$name")
  got=$(sed -n 's/^ *standard::content-type: //p' <<<"$info")
  ;;
file)
  want=$4
  command -v file >/dev/null || { echo "needs: file"; exit 77; }
  sample x.vms
  magic=$source_dir/desktop/vantrel.magic:/usr/share/misc/magic
  got=$(file -b --mime-type -m "$magic" "$scratch/x.vms")
  if [ $# -ge 5 ]; then
    # Raw, so that a line break or other control in the text shows as itself.
    description=$(file -b -r -m "$magic" "$scratch/x.vms")
    [ "$description" = "$5" ] ||
      { printf 'file says:\n%s\ninstead of:\n%s\n' "$description" "$5"; exit 1; }
  fi
  ;;
*)
  echo "unknown check $how"
  exit 2
  ;;
esac
[ "$got" = "$want" ] || { echo "the type is $got, not $want"; exit 1; }
echo "$how: $content${name:+ as $name} is $want"
