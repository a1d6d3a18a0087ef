#!/usr/bin/env bash
# Removes a `cmake --install build --prefix PREFIX` again: every file and link listed in
# PREFIX/lib/kelmo-regex-tester/installed-files.txt, then the folders of the program and its
# documents when nothing else is left in them. The expression the window kept (lastexp.txt
# beside the programs, or in ~/.local/state/kelmo-regex-tester/) belongs to the user and stays.
#
#   scripts/uninstall.sh [PREFIX]        (default: ~/.local)
# A package installed with apt is removed with `apt remove kelmo-regex-tester` instead.
set -euo pipefail

prefix=${1:-$HOME/.local}
prefix=${prefix%/}
folder="$prefix/lib/kelmo-regex-tester"
list="$folder/installed-files.txt"
if [ ! -f "$list" ]; then
  echo "No install found in $prefix: $list does not exist." >&2
  exit 1
fi

removed=0
while IFS= read -r path; do
  [ -n "$path" ] || continue
  # Only what lies under the prefix: the list is a file a user could edit.
  case "$path" in
    "$prefix"/*) ;;
    *) echo "Skipped (not under $prefix): $path" >&2; continue ;;
  esac
  if [ -e "$path" ] || [ -L "$path" ]; then
    rm -f -- "$path"
    echo "Removed: $path"
    removed=$((removed + 1))
  fi
done < "$list"
# Removed after the loop has read it to the end (it lists itself).
rm -f -- "$list"

for dir in "$folder" "$prefix/share/doc/kelmo-regex-tester" "$prefix/share/kelmo-regex-tester/presets" \
  "$prefix/share/kelmo-regex-tester"; do
  [ -d "$dir" ] && rmdir --ignore-fail-on-non-empty -- "$dir"
done
[ -e "$folder/lastexp.txt" ] && echo "Kept: $folder/lastexp.txt (the expression last typed in the window)"
echo "Uninstalled from $prefix: $removed files and links removed."
