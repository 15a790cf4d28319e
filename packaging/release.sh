#!/usr/bin/env bash
# Builds every release artifact into one folder (default dist/) with a
# SHA256SUMS file:
#   vantrel_1.0_amd64.deb                  Debian and Ubuntu, x86-64
#   vantrel-1.0-Linux.tar.gz               the same install tree, any glibc Linux
#   vantrel-1.0-linux-x86_64.tar.gz        one static binary (musl), any x86-64 Linux
#   vantrel-1.0-linux-aarch64.tar.gz       one static binary, any 64-bit ARM Linux
#   vantrel-1.0-windows-x86_64.zip         Windows, x86-64
# Two runs from two different folders give the same bytes: every date in the
# archives is SOURCE_DATE_EPOCH (by default the last commit's time).
#   bash packaging/release.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=1.0
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1766404800)}
export SOURCE_DATE_EPOCH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build() { # PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" >/dev/null
}

# A gzipped tar with fixed owners, order and dates.
tarball() { # ARCHIVE FOLDER-IN-SCRATCH
  (cd "$scratch" && tar --sort=name --owner=0 --group=0 --numeric-owner \
     --mtime="@$SOURCE_DATE_EPOCH" --format=gnu -cf - "$2") | gzip -n -9 >"$1"
}

echo "== .deb and .tar.gz (release build)"
build release
(cd build/release && cpack -G "DEB;TGZ" >/dev/null)
cp build/release/vantrel_${version}_amd64.deb build/release/vantrel-${version}-Linux.tar.gz "$out/"

# One static binary, its manual page and its licence.
static_tarball() { # PRESET NAME STRIP
  local dir=vantrel-$version-$2
  build "$1"
  rm -rf "${scratch:?}/$dir"
  mkdir "$scratch/$dir"
  "$3" -o "$scratch/$dir/vantrel" "build/$1/vantrel"
  cp man/vantrel.1 LICENSE "$scratch/$dir/"
  chmod 0755 "$scratch/$dir/vantrel"
  chmod 0644 "$scratch/$dir/vantrel.1" "$scratch/$dir/LICENSE"
  touch -d "@$SOURCE_DATE_EPOCH" "$scratch/$dir" "$scratch/$dir"/*
  tarball "$out/$dir.tar.gz" "$dir"
}
echo "== portable binaries"
static_tarball portable linux-x86_64 strip
static_tarball aarch64 linux-aarch64 aarch64-linux-gnu-strip

echo "== Windows"
build mingw
dir=vantrel-$version-windows-x86_64
mkdir "$scratch/$dir"
x86_64-w64-mingw32-strip -o "$scratch/$dir/vantrel.exe" build/mingw/vantrel.exe
# Text files with Windows line ends, the manual as plain text.
crlf() { sed 's/$/\r/'; }
crlf <LICENSE >"$scratch/$dir/LICENSE.txt"
crlf <README.md >"$scratch/$dir/README.txt"
MANWIDTH=78 MAN_KEEP_FORMATTING=0 man -l man/vantrel.1 2>/dev/null | col -bx | crlf \
  >"$scratch/$dir/vantrel.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$scratch/$dir" "$scratch/$dir"/*
rm -f "$out/$dir.zip"
(cd "$scratch" && find "$dir" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$out/$dir.zip")

cd "$out"
rm -f SHA256SUMS
sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS
cat SHA256SUMS
echo "release: $out"
