#!/usr/bin/env bash
# Loads the bash completion for vantrel and checks what it offers, case by
# case, in a scratch folder of files and folders.
#   bash completion_test.sh COMPLETION-FILE
set -u
source "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A home folder beside the working one, for paths that start with ~/.
mkdir -p "$scratch/work" "$scratch/home/ct/photos"
touch "$scratch/home/ct/photo.vms" "$scratch/home/ct/phone.txt"
HOME=$scratch/home
cd "$scratch/work" || exit 1
mkdir photos 'old shots'
touch a.vms B.VMS c.Vms notes.txt vms d.vms.bak 'my pic.vms' photos/in.vms

failures=0
cases=0
# Completes the words of a command line (the last one is being typed) and
# compares the offers, sorted and joined by '|', with EXPECTED.
offers() { # NAME EXPECTED WORD...
  local name=$1 expected=$2
  shift 2
  COMP_WORDS=(vantrel "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _vantrel
  cases=$((cases + 1))
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [ "$got" = "$expected" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: offered '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

offers "the option"                  "-h"                                   -
offers "the option, typed"           "-h"                                   -h
offers "files in any case and folders" "B.VMS|a.vms|c.Vms|my pic.vms|old shots|photos" ""
offers "files by their start"        "a.vms"                                a
offers "inside a folder"             "photos/in.vms"                        photos/
offers "under the home folder"       "~/ct/photo.vms|~/ct/photos"            "~/ct/ph"
offers "after -h, files"             "B.VMS|a.vms|c.Vms|my pic.vms|old shots|photos" -h ""
offers "after --, a dash is a file"  ""                                     -- -
offers "nothing after the operand"   ""                                     a.vms ""
offers "no option after the operand" ""                                     a.vms -
echo "$((cases - failures)) passed, $failures failed"
[ "$failures" = 0 ]
