#!/bin/sh
# Installs the static vantrel that lies beside this script, for the user who
# runs it: the program in PREFIX/bin, its manual page in
# PREFIX/share/man/man1, its bash completion in
# PREFIX/share/bash-completion/completions, and this script, with a note of
# the folders it made, in PREFIX/share/vantrel. PREFIX is ~/.local unless
# set. With --uninstall it takes away what the install made: its files, and
# the folders it made that are empty again; a folder that was there before
# stays.
#
#   sh install.sh                            for this user, in ~/.local
#   sh ~/.local/share/vantrel/install.sh --uninstall
#   PREFIX=/usr/local sh install.sh          as root, for everyone
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=${PREFIX:-$HOME/.local}
note=$prefix/share/vantrel/made
files="bin/vantrel share/man/man1/vantrel.1 share/bash-completion/completions/vantrel
share/vantrel/install.sh"
# Every folder the files need, each after the one that holds it.
folders="bin share share/man share/man/man1 share/bash-completion
share/bash-completion/completions share/vantrel"

if [ "${1:-}" = --uninstall ]; then
  [ -f "$note" ] || { echo "install.sh: vantrel is not installed in $prefix" >&2; exit 1; }
  made=$(cat "$note")
  for file in $files; do
    rm -f "$prefix/$file"
  done
  rm -f "$note"
  # The folders it made, the deepest first; one that holds something else
  # now stays. "." is PREFIX itself, made first and removed last.
  printf '%s\n' "$made" | sed '1!G;h;$!d' | while IFS= read -r folder; do
    case $folder in
      .) rmdir "$prefix" 2>/dev/null || true ;;
      ?*) rmdir "$prefix/$folder" 2>/dev/null || true ;;
    esac
  done
  echo "vantrel is uninstalled from $prefix"
  exit 0
fi

[ -f "$here/vantrel" ] || { echo "install.sh: no vantrel beside this script" >&2; exit 1; }
made=
if [ ! -d "$prefix" ]; then
  mkdir -p "$prefix"
  made=.
fi
for folder in $folders; do
  if [ ! -d "$prefix/$folder" ]; then
    mkdir "$prefix/$folder"
    made="$made
$folder"
  fi
done
install -m 0755 "$here/vantrel" "$prefix/bin/vantrel"
install -m 0644 "$here/vantrel.1" "$prefix/share/man/man1/vantrel.1"
install -m 0644 "$here/vantrel.bash-completion" "$prefix/share/bash-completion/completions/vantrel"
install -m 0644 "$0" "$prefix/share/vantrel/install.sh"
# An install over an earlier one keeps the earlier note: that one made the
# folders.
if [ ! -f "$note" ]; then
  printf '%s\n' "$made" | sed '/^$/d' >"$note"
  chmod 0644 "$note"
fi
echo "vantrel is installed in $prefix"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "$prefix/bin is not on your PATH; for this shell: export PATH=\"$prefix/bin:\$PATH\"" ;;
esac
