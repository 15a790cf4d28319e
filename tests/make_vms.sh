#!/usr/bin/env bash
# Writes a VMS file to standard output: a 704-byte header block, then the
# picture, read from standard input. The header holds the signature at 0,
# the picture's length at 652 (two bytes, low byte first) and the MIME
# information at 656 (48 bytes, NUL-padded); every other byte is zero.
# Every script that makes a VMS file makes it here.
#
#   bash tests/make_vms.sh DESCRIPTION [LENGTH [SIGNATURE]] <PICTURE >FILE
#
# LENGTH is the length to store (default: the picture's own); SIGNATURE
# replaces "DK Picture".
set -euo pipefail
source "$(dirname "$0")/../tools/common.sh"
export LC_ALL=C # the fields are measured in bytes
description=$1
signature=${3-DK Picture}
picture=$(mktemp)
trap 'rm -f "$picture"' EXIT
cat >"$picture"
length=${2:-$(stat -c %s "$picture")}
[ ${#description} -le 48 ] && [ ${#signature} -le 652 ] && [ "$length" -le 65535 ] ||
  { echo "make_vms: a field does not fit" >&2; exit 2; }
# The fields fill the header exactly.
[ $((652 + 2 + 2 + 48)) -eq "$vantrel_header_size" ] || { echo "make_vms: the header is not $vantrel_header_size bytes" >&2; exit 2; }
# Bytes as octal escapes, which every printf reads.
byte() { printf "\\$(printf %03o "$1")"; }
{
  printf '%s' "$signature"
  head -c $((652 - ${#signature})) /dev/zero
  byte $((length & 255))
  byte $((length >> 8))
  head -c 2 /dev/zero
  printf '%s' "$description"
  head -c $((48 - ${#description})) /dev/zero
  cat "$picture"
}
