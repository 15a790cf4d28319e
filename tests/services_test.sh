#!/usr/bin/env bash
# The thumbnailer run by the desktop's own services, end to end: a file
# manager's request for the thumbnails of VMS files holding a PNG, a JPEG
# and a GIF, and of hostile ones, at normal and large size.
#   services_test.sh SOURCE-DIR HELPER tumbler   XFCE's tumbler, on a private session bus
#   services_test.sh SOURCE-DIR HELPER gnome     GNOME's thumbnail factory, which runs the
#                                                helper in bubblewrap: the helper is made to
#                                                appear under /usr/local in a private mount
#                                                namespace (root)
# Each picture has its thumbnail in the cache, under the MD5 of its URI,
# with its Thumb::URI; no hostile file has one; the service still answers.
# Skips (77), saying why, where a service, python3's GI, a bus, root, a
# mount namespace or a user namespace is missing. With --user-namespace-skip
# it prints only the line it skips with where a user namespace is missing.
set -euo pipefail
skip() { echo "needs: $*"; exit 77; }
# The one skip that an installed service may still make
# (no_user_namespace_skip in tools/common.sh reads it).
no_user_namespace="a user namespace from bubblewrap, which the factory asks for (not in a chroot)"
if [ "${1:-}" = --user-namespace-skip ]; then echo "needs: $no_user_namespace"; exit 0; fi
source_dir=$1 helper=$(realpath "$2") service=$3

# Debian's own python3: the GI bindings are its.
python=/usr/bin/python3
[ -x "$python" ] && "$python" -c 'import gi' 2>/dev/null ||
  skip "python3 with GI (python3-gi)"
command -v update-mime-database >/dev/null || skip "update-mime-database (shared-mime-info)"
case $service in
tumbler)
  command -v dbus-run-session >/dev/null || skip "dbus-run-session (dbus)"
  compgen -G '/usr/lib/*/tumbler-1/tumblerd' >/dev/null || skip "tumbler"
  ;;
gnome)
  "$python" -c 'import gi; gi.require_version("GnomeDesktop", "3.0")' 2>/dev/null ||
    skip "GNOME's thumbnail factory (gir1.2-gnomedesktop-3.0)"
  command -v bwrap >/dev/null || skip "bubblewrap (the factory runs thumbnailers in it)"
  [ "$(id -u)" -eq 0 ] || skip "root, to show the helper under /usr/local"
  unshare --mount --propagation private true 2>/dev/null ||
    skip "a private mount namespace (not a plain chroot)"
  # The factory has bubblewrap make a new user namespace, which the kernel
  # refuses in any chroot, even to root: asked of bubblewrap itself.
  bwrap --unshare-user --ro-bind / / true 2>/dev/null || skip "$no_user_namespace"
  ;;
*)
  echo "unknown service $service"
  exit 2
  ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
files=$scratch/files
mkdir "$files" "$scratch/home" "$scratch/cache"
vms() { # NAME TYPE SAMPLE
  bash "$source_dir/tests/make_vms.sh" "$2 x" <"$source_dir/tests/samples/$3" >"$files/$1"
}
vms png.vms image/png rgb.png
vms jpeg.vms image/jpeg baseline.jpg
vms gif.vms image/gif animated.gif
vms xpm_as_png.vms image/png pixmap.xpm
vms claims_30000.vms image/png claims_30000.png
head -c 3000 /dev/urandom | bash "$source_dir/tests/make_vms.sh" "image/jpeg x" >"$files/noise.vms"

# What the installs put in place: the helper, its entry, the type.
tree=$scratch/tree
mkdir -p "$tree/bin" "$tree/share/thumbnailers" "$tree/share/mime/packages"
cp "$source_dir/desktop/vantrel.xml" "$tree/share/mime/packages/"
update-mime-database "$tree/share/mime" >/dev/null 2>&1
entry() { # HELPER-PATH
  sed "s|@VANTREL_THUMBNAILER_PATH@|$1|" "$source_dir/desktop/vantrel.thumbnailer.in" \
    >"$tree/share/thumbnailers/vantrel.thumbnailer"
}

ask() { # FLAVOR: the service's answer for every file
  local client=("$python" "$source_dir/tests/thumbnail_service.py" "$service" "$1"
                application/x-dreamkey-picture "$files"/*.vms)
  local environment=(env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache")
  if [ "$service" = tumbler ]; then
    entry "$helper"
    "${environment[@]}" XDG_DATA_HOME="$tree/share" XDG_DATA_DIRS=/usr/share \
      dbus-run-session -- "${client[@]}" 2>"$scratch/service.log"
  else
    cp "$helper" "$tree/bin/vantrel-thumbnailer"
    entry /usr/local/bin/vantrel-thumbnailer
    unshare --mount --propagation private sh -c 'mount --bind "$0" /usr/local && exec "$@"' \
      "$tree" "${environment[@]}" XDG_DATA_HOME="$scratch/home/.local/share" \
      XDG_DATA_DIRS=/usr/local/share:/usr/share "${client[@]}" 2>"$scratch/service.log"
  fi
}

status=0
for flavor in normal large; do
  start=$(date +%s%N)
  got=$(ask "$flavor") || { cat "$scratch/service.log"; echo "$service: no answer at $flavor"; exit 1; }
  ms=$((($(date +%s%N) - start) / 1000000))
  if [ "$flavor" = normal ]; then
    want="claims_30000.vms failed none
gif.vms ready 128x96 uri
jpeg.vms ready 128x96 uri
noise.vms failed none
png.vms ready 128x64 uri
xpm_as_png.vms failed none"
  else
    want="claims_30000.vms failed none
gif.vms ready 160x120 uri
jpeg.vms ready 256x192 uri
noise.vms failed none
png.vms ready 256x128 uri
xpm_as_png.vms failed none"
  fi
  if [ "$got" != "$want" ]; then
    printf '%s at %s answered:\n%s\ninstead of:\n%s\n' "$service" "$flavor" "$got" "$want"
    cat "$scratch/service.log"
    status=1
  else
    echo "$service, $flavor: 3 thumbnails, 3 files refused, in $ms ms"
  fi
done
# The helper wrote nothing into the files' folder.
left=$(cd "$files" && ls -A)
[ "$left" = "$(printf '%s\n' claims_30000.vms gif.vms jpeg.vms noise.vms png.vms xpm_as_png.vms)" ] ||
  { printf 'the files folder holds:\n%s\n' "$left"; status=1; }
exit "$status"
