#!/usr/bin/env bash
# Writes a VMS file to standard output: a 704-byte header block, then the
# picture, read from standard input. The header holds the signature at 0,
# the picture's length (two bytes, low byte first) and the MIME
# information (NUL-padded) where picture/header.h puts them (read by
# tools/common.sh); every other byte is zero.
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
[ ${#description} -le "$vantrel_description_size" ] && [ ${#signature} -le "$vantrel_length_offset" ] &&
  [ "$length" -le 65535 ] ||
  { echo "make_vms: a field does not fit" >&2; exit 2; }
# The description ends the header.
[ $((vantrel_description_offset + vantrel_description_size)) -eq "$vantrel_header_size" ] ||
  { echo "make_vms: the description does not end the header" >&2; exit 2; }
# Bytes as octal escapes, which every printf reads.
byte() { printf "\\$(printf %03o "$1")"; }
{
  printf '%s' "$signature"
  head -c $((vantrel_length_offset - ${#signature})) /dev/zero
  byte $((length & 255))
  byte $((length >> 8))
  head -c $((vantrel_description_offset - vantrel_length_offset - 2)) /dev/zero
  printf '%s' "$description"
  head -c $((vantrel_description_size - ${#description})) /dev/zero
  cat "$picture"
}
