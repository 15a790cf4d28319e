#!/usr/bin/env bash
# Builds every release artifact into one folder (default dist/) with a
# SHA256SUMS file (VERSION is the project's, from CMakeLists.txt):
#   vantrel_VERSION_amd64.deb              Debian and Ubuntu, x86-64
#   vantrel-thumbnailer_VERSION_amd64.deb  its thumbnailer for the desktop
#   vantrel-VERSION-Linux.tar.gz           the tool's install tree, any glibc Linux
#   vantrel-VERSION-linux-x86_64.tar.gz    one static binary (musl), any x86-64 Linux
#   vantrel-VERSION-linux-aarch64.tar.gz   one static binary, any 64-bit ARM Linux
#   vantrel-VERSION-windows-x86_64.zip     Windows, x86-64
# Two runs from two different folders give the same bytes, whoever runs
# them, with git or without: every entry of an archive belongs to 0/0 and
# every date is SOURCE_DATE_EPOCH, by default the date of the latest entry
# of packaging/debian/changelog. The builds go to build/dist/, folders of
# their own, so that an install from build/release leaves nothing in the way.
#   bash packaging/release.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/common.sh
out=${1:-dist}

# Every tool first, before anything is built: a missing one is named with
# its Debian package, all of them in one line.
declare -A package=(
  [cmake]=cmake [cpack]=cmake [ninja]=ninja-build [g++]=g++ [gzip]=gzip [tar]=tar
  [sha256sum]=coreutils [file]=file [dpkg-shlibdeps]=dpkg-dev [dpkg-deb]=dpkg
  [zip]=zip [strip]=binutils
  [musl-gcc]=musl-tools [aarch64-linux-gnu-g++]=g++-aarch64-linux-gnu
  [aarch64-linux-gnu-strip]=binutils-aarch64-linux-gnu
  [x86_64-w64-mingw32-g++-posix]=g++-mingw-w64-x86-64-posix
  [x86_64-w64-mingw32-strip]=binutils-mingw-w64-x86-64 [x86_64-w64-mingw32-windres]=binutils-mingw-w64-x86-64
)
# The .deb files take their dependencies from the libraries they are built
# against, so they are built on Debian 12, whose libraries every release
# README names can meet (newer ones name the renamed 64-bit-time
# libraries, which Debian 12 lacks). On another system, as root with
# mmdebstrap, the whole release is built in a fresh Debian 12 root instead.
. /etc/os-release
if [ "${ID:-}" != debian ] || [ "${VERSION_ID:-}" != 12 ]; then
  if [ "$(id -u)" != 0 ] || ! command -v mmdebstrap >/dev/null; then
    echo "release: the .deb files are built on Debian 12, and this is ${PRETTY_NAME:-another system}: run this as root with mmdebstrap installed, which builds it in a fresh Debian 12 root" >&2
    exit 1
  fi
  echo "== a fresh Debian 12 root to build in, since this is ${PRETTY_NAME:-another system}"
  fresh=$(mktemp -d)
  trap 'rm -rf "$fresh"' EXIT
  mmdebstrap --quiet --variant=apt --include="$(printf '%s,' "${package[@]}" pkg-config libgdk-pixbuf-2.0-dev coreutils)" \
    bookworm "$fresh/root" >"$fresh/mmdebstrap.log" 2>&1 ||
    { tail -20 "$fresh/mmdebstrap.log" >&2; echo "release: no Debian 12 root could be made" >&2; exit 1; }
  mkdir "$fresh/root/source"
  tar --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$fresh/root/source"
  chroot "$fresh/root" env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 HOME=/root \
    ${SOURCE_DATE_EPOCH:+SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH} bash /source/packaging/release.sh /dist
  mkdir -p "$out"
  cp "$fresh/root/dist/"* "$out/"
  echo "release: $(cd "$out" && pwd), built in a fresh Debian 12 root"
  exit 0
fi

missing=()
for tool in "${!package[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${package[$tool]}")
done
# The thumbnailer's package needs gdk-pixbuf's development files.
if ! command -v pkg-config >/dev/null; then
  missing+=(pkg-config)
elif ! pkg-config --exists gdk-pixbuf-2.0; then
  missing+=(libgdk-pixbuf-2.0-dev)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "release: missing tools; install them with:" >&2
  sudo=$([ "$(id -u)" = 0 ] || echo "sudo ")
  echo "  ${sudo}apt-get install $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
  exit 1
fi

root=$PWD
mkdir -p "$out"
out=$(cd "$out" && pwd)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date -u -d "$(changelog_date)" +%s)}
export SOURCE_DATE_EPOCH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build() { # PRESET [CMAKE-OPTION...]
  cmake --preset "$1" -B "build/dist/$1" "${@:2}" >/dev/null
  cmake --build "build/dist/$1" >/dev/null
}

# A gzipped tar with fixed owners, modes, order and dates: the same bytes
# whoever packs it, and folders that an extraction as root leaves as root's.
tarball() { # ARCHIVE FOLDER-IN-SCRATCH
  find "$scratch/$2" -type d -exec chmod 0755 {} +
  (cd "$scratch" && tar --sort=name --owner=0 --group=0 --numeric-owner \
     --mtime="@$SOURCE_DATE_EPOCH" --format=gnu -cf - "$2") | gzip -n -9 >"$1"
}

echo "== the .deb files and the .tar.gz (release build)"
build release -DVANTREL_THUMBNAILER=ON
version=$(project_version)
[ -n "$version" ] || { echo "release: no project version in CMakeLists.txt" >&2; exit 1; }
(cd build/dist/release && cpack -G DEB >/dev/null)
cp "build/dist/release/vantrel_${version}_amd64.deb" \
   "build/dist/release/vantrel-thumbnailer_${version}_amd64.deb" "$out/"
# The tool's install tree as the .deb holds it, under /usr/local's layout,
# packed by tar: CPack's own archives record whoever built them as the
# owner. The desktop's parts need a package's install: the type database
# is updated by a trigger, and GNOME runs only a helper under /usr.
tree=vantrel-$version-Linux
DESTDIR=$scratch/install cmake --install build/dist/release --prefix "/$tree" --strip \
  --component tool >/dev/null
mv "$scratch/install/$tree" "$scratch/$tree"
tarball "$out/$tree.tar.gz" "$tree"

# One static binary, its manual page, its bash completion, its licence, and
# the script that installs them for a user and takes them away again.
static_tarball() { # PRESET NAME STRIP
  local dir=vantrel-$version-$2
  build "$1"
  rm -rf "${scratch:?}/$dir"
  mkdir "$scratch/$dir"
  "$3" -o "$scratch/$dir/vantrel" "build/dist/$1/vantrel"
  cp "build/dist/$1/vantrel.1" LICENSE "$scratch/$dir/"
  cp completions/vantrel "$scratch/$dir/vantrel.bash-completion"
  cp packaging/static-install.sh "$scratch/$dir/install.sh"
  chmod 0755 "$scratch/$dir/vantrel" "$scratch/$dir/install.sh"
  chmod 0644 "$scratch/$dir/vantrel.1" "$scratch/$dir/LICENSE" "$scratch/$dir/vantrel.bash-completion"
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
x86_64-w64-mingw32-strip -o "$scratch/$dir/vantrel.exe" build/dist/mingw/vantrel.exe
# The texts for Windows users, with Windows line ends.
crlf() { sed 's/$/\r/'; }
crlf <LICENSE >"$scratch/$dir/LICENSE.txt"
crlf <build/dist/mingw/windows/README.txt >"$scratch/$dir/README.txt"
crlf <build/dist/mingw/windows/vantrel.txt >"$scratch/$dir/vantrel.txt"
cp examples/sample.vms "$scratch/$dir/sample.vms"
touch -d "@$SOURCE_DATE_EPOCH" "$scratch/$dir" "$scratch/$dir"/*
rm -f "$out/$dir.zip"
(cd "$scratch" && find "$dir" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$out/$dir.zip")

cd "$out"
rm -f SHA256SUMS
sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS
cat SHA256SUMS
echo "release: $out"
