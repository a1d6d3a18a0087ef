#!/bin/bash
# Installs the build tree into a temporary prefix and checks the result: the programs in their
# own folder, the links in bin/, the desktop entry and the icon, the manual pages and
# completions, and that the installed batch and rename programs find the lastexp.txt beside
# the programs when started through their links. Then
# scripts/uninstall.sh removes the install again, all but lastexp.txt.
#
#   install_test.sh BUILD_DIR with-window|without-window
set -u
build=$1
window=$2
prefix=$(mktemp -d /tmp/kelmo-install-test-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1; then
  cat "$prefix.log" >&2
  rm -f "$prefix.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$prefix.log"

programs=(kelmo-regex-batch kelmo-regex-rename)
[ "$window" = with-window ] && programs+=(kelmo-regex-tester)
folder="$prefix/lib/kelmo-regex-tester"
for program in "${programs[@]}"; do
  [ -x "$folder/$program" ] || fail "$folder/$program is not an installed program"
  link="$prefix/bin/$program"
  [ -L "$link" ] || fail "$link is not a link"
  [ "$(readlink -f "$link")" = "$(readlink -f "$folder/$program")" ] ||
    fail "$link does not lead to $folder/$program"
  case "$(readlink "$link")" in /*) fail "$link is not relative" ;; esac
done
[ -w "$folder" ] || fail "$folder is not writable"

# The batch program, started through its link, reads the expression file beside the programs.
printf '(?P<title>\\w+)\r\n' > "$folder/lastexp.txt"
out=$(echo "Film 2008" | env -i LC_ALL=C.UTF-8 "$prefix/bin/kelmo-regex-batch" 2>/dev/null)
[ "$out" = "$(printf '1\tmatch\tTitle: Film')" ] || fail "installed batch program gave '$out'"
# So does the rename program (a plan only: nothing is renamed).
touch "$prefix/Film 2008"
out=$(cd "$prefix" && env -i LC_ALL=C.UTF-8 "$prefix/bin/kelmo-regex-rename" -r x 'Film 2008' 2>/dev/null)
[ "$out" = "$(printf 'rename\tFilm 2008\tx x')" ] || fail "installed rename program gave '$out'"
rm -f "$prefix/Film 2008"

entry="$prefix/share/applications/kelmo-regex-tester.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/kelmo-regex-tester.svg"
if [ -f "$entry" ]; then
  grep -qx 'Name=Kelmo RegEx Tester' "$entry" || fail "desktop entry: no Name"
  grep -qx "Exec=$folder/kelmo-regex-tester %F" "$entry" || fail "desktop entry: Exec is not the installed window"
  grep -qx "Icon=kelmo-regex-tester" "$entry" || fail "desktop entry: Icon is not the icon's theme name"
  grep -qx 'Type=Application' "$entry" || fail "desktop entry: no Type"
  if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
  else
    echo "desktop-file-validate not available: entry not validated"
  fi
else
  fail "no desktop entry at $entry"
fi
if [ -f "$icon" ]; then
  grep -q '<svg' "$icon" || fail "$icon is no SVG"
  if command -v xmllint > /dev/null; then xmllint --noout "$icon" || fail "$icon is not well-formed"; fi
else
  fail "no icon at $icon"
fi

# Table: what the install holds besides the programs and their links.
for file in share/man/man1/kelmo-regex-batch.1.gz share/bash-completion/completions/kelmo-regex-batch \
  share/man/man1/kelmo-regex-rename.1.gz share/bash-completion/completions/kelmo-regex-rename \
  share/doc/kelmo-regex-tester/copyright share/doc/kelmo-regex-tester/changelog.gz \
  lib/kelmo-regex-tester/installed-files.txt; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
# The starter presets, read-only, every one of the source tree's; the installed batch program
# finds them from its own folder and they pass their own tests.
source_presets=$(cd "$(dirname "$0")/../../presets" && export LC_ALL=C && ls -- *.preset)
for preset in $source_presets; do
  file="$prefix/share/kelmo-regex-tester/presets/$preset"
  [ -f "$file" ] || fail "not installed: $file"
  [ "$(stat -c %a "$file")" = 444 ] || fail "$file is not read-only (mode $(stat -c %a "$file"))"
done
listed=$(env -i LC_ALL=C.UTF-8 HOME="$prefix" "$prefix/bin/kelmo-regex-batch" --list-presets | cut -f1,2 | tr '\n' ' ')
expected=$(for preset in $source_presets; do printf '%s\tshipped ' "${preset%.preset}"; done)
[ "$listed" = "$expected" ] || fail "installed --list-presets gave '$listed', expected '$expected'"
env -i LC_ALL=C.UTF-8 HOME="$prefix" "$prefix/bin/kelmo-regex-batch" --check > /dev/null ||
  fail "installed kelmo-regex-batch --check fails"
if [ "$window" = with-window ]; then
  for file in share/man/man1/kelmo-regex-tester.1.gz share/metainfo/example.kelmo.regex_tester.metainfo.xml; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
  done
fi

# The uninstall removes every file and link it installed and keeps the user's expression.
uninstall="$(cd "$(dirname "$0")/../.." && pwd)/scripts/uninstall.sh"
"$uninstall" "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log" >&2; fail "uninstall.sh"; }
rm -f "$prefix.log"
left=$(cd "$prefix" && find . ! -type d | sort | tr '\n' ' ')
[ "$left" = "./lib/kelmo-regex-tester/lastexp.txt " ] || fail "after uninstall.sh, left: $left"

[ $failures -eq 0 ] && echo "install into $prefix: all checks passed"
exit $((failures > 0))
