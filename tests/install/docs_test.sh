#!/bin/bash
# Checks the manual pages and the bash completions against the programs:
#   - every page renders with man without a warning, at 80 columns;
#   - every option that kelmo-regex-batch --help and kelmo-regex-rename --help list is described
#     in the OPTIONS section of the program's page, and every exit status they list in its
#     EXIT STATUS section;
#   - each completion offers every option of its program's --help, files where a file is
#     expected, the presets by name after --preset (and --check), and (kelmo-regex-rename) the
#     journals after --undo.
#
#   docs_test.sh INSTALL_SOURCE_DIR PATH/TO/kelmo-regex-batch PATH/TO/kelmo-regex-rename
# Exit status: 0 passed, 1 failed, 77 skipped (man is missing).
set -u
source_dir=$(cd "$1" && pwd)
batch=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
rename=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
pages=("$source_dir/man/kelmo-regex-tester.1" "$source_dir/man/kelmo-regex-batch.1"
  "$source_dir/man/kelmo-regex-rename.1")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

command -v man > /dev/null || { echo "SKIP: man not found (Debian package man-db)"; exit 77; }

for page in "${pages[@]}"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings:"$'\n'"$warnings"
done

# A section of a rendered page, from its heading to the next heading, in plain ASCII.
section() {
  LC_ALL=C MANWIDTH=200 man -l "$1" 2> /dev/null | col -b |
    awk -v name="$2" '/^[A-Z]/ { inside = ($0 == name) } inside'
}

# The options a help text names: those in its usage lines, those that begin a line
# ("  -e, --expression EXPRESSION", "  --json") and pairs such as "(-r, --replace TEMPLATE)".
# Not every word with a dash: the examples hold options of other programs (find -print0).
help_options() {
  {
    awk '/^Usage:/ { usage = 1 } /^$/ { usage = 0 } usage' <<< "$1" |
      grep -oE -- '(^|[[:space:][|])--?[A-Za-z0-9][A-Za-z0-9-]*'
    sed -nE 's/^ +((--?[A-Za-z0-9][A-Za-z0-9-]*)(, --?[A-Za-z0-9][A-Za-z0-9-]*)*).*/\1/p' <<< "$1"
    grep -oE -- '--?[A-Za-z0-9]+, --[A-Za-z0-9][A-Za-z0-9-]*' <<< "$1"
  } | tr -s ', [' '\n' | sed '/^$/d' | sort -u
}

# check_page PROGRAM BINARY: the options and exit statuses of BINARY --help are in PROGRAM(1).
# Sets options_of_PROGRAM (dashes made underscores) for the completion checks.
check_page() {
  local program=$1 binary=$2 help options statuses option status
  help=$("$binary" --help) || fail "$program --help failed"
  options=$(help_options "$help")
  [ -n "$options" ] || fail "no options found in $program --help"
  # Exit statuses: the numbered lines under the help's "Exit status" heading.
  statuses=$(awk '/^[A-Z]/ { inside = ($0 == "Exit status") } inside && /^ +[0-9]+ / { print $1 }' <<< "$help")
  [ -n "$statuses" ] || fail "no exit statuses found in $program --help"

  local page="$source_dir/man/$program.1" options_section status_section
  options_section=$(section "$page" OPTIONS)
  status_section=$(section "$page" "EXIT STATUS")
  for option in $options; do
    grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" <<< "$options_section" ||
      fail "option $option is in $program --help but not in the OPTIONS of $program(1)"
  done
  for status in $statuses; do
    grep -qE "^ +$status\$|^ +$status +" <<< "$status_section" ||
      fail "exit status $status is in $program --help but not in the EXIT STATUS of $program(1)"
  done
  echo "$program(1) describes the options" $options "and the exit statuses" $statuses
  printf -v "options_of_${program//-/_}" '%s' "$options"
}
check_page kelmo-regex-batch "$batch"
check_page kelmo-regex-rename "$rename"

# The completions, driven as bash drives them: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "bash-completion not installed: completion not checked"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The current folder of the completions, and the state folder beside it.
  here="$work/here"
  mkdir -p "$here/folder" "$work/state/kelmo-regex-tester"
  touch "$here/names.txt" "$here/expression.txt" "$here/folder/old.journal" "$here/folder/notes.txt"
  # A journal of a run in the state folder, and a file there that is none.
  journal="$work/state/kelmo-regex-tester/20261216-004501.000000001-42.journal"
  touch "$journal" "$work/state/kelmo-regex-tester/lastexp.txt"
  # complete_line PROGRAM WORD... : the words of the command line after the program's name,
  # the cursor at the end of the last one.
  complete_line() {
    local program=$1 binary
    shift
    binary=$batch
    [ "$program" = kelmo-regex-rename ] && binary=$rename
    (cd "$here" && XDG_STATE_HOME="$work/state" bash -c '
      source "$1" && source "$2" || exit 1
      function=$3
      shift 3
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="${COMP_WORDS[*]}"
      COMP_POINT=${#COMP_LINE}
      "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' _ \
      "$bash_completion" "$source_dir/$program.bash-completion" "_${program//-/_}" "$binary" "$@")
  }
  # expect_completion PROGRAM EXPECTED WORD...
  expect_completion() {
    local got
    got=$(complete_line "$1" "${@:3}" | tr '\n' ' ')
    [ "$got" = "$2" ] || fail "completion of '$1 ${*:3}': '$got', expected '$2'"
  }
  for program in kelmo-regex-batch kelmo-regex-rename; do
    offered=$(complete_line "$program" - | tr '\n' ' ')
    options_name="options_of_${program//-/_}"
    for option in ${!options_name}; do
      case " $offered " in *" $option "*) ;; *) fail "completion of '$program -' does not offer $option" ;; esac
    done
  done

  files="expression.txt folder names.txt "
  # Table: program | the completions expected | command line after the program name.
  while IFS='|' read -r program expected line; do
    [ -n "$program" ] || continue
    read -r -a words <<< "$line"
    # A word '' in the table is the empty word at the cursor.
    words=("${words[@]/#\'\'/}")
    expected=${expected//\$files/$files}
    expected=${expected//\$journal/$journal}
    expect_completion "$program" "$expected" "${words[@]}"
  done << 'TABLE'
kelmo-regex-batch|--expression |--expr
kelmo-regex-batch|--explain |--expl
kelmo-regex-batch|--file |--fil
kelmo-regex-batch|--find |--fin
kelmo-regex-batch|--then |--the
kelmo-regex-batch|$files|-f ''
kelmo-regex-batch|$files|--file ''
kelmo-regex-batch|names.txt |--file n
kelmo-regex-batch|names.txt |--file = n
kelmo-regex-batch||-e ''
kelmo-regex-batch||--replace ''
kelmo-regex-batch|$files|-e x ''
kelmo-regex-batch|$files|-- ''
kelmo-regex-batch|film films |--preset fil
kelmo-regex-batch|films |--then films
kelmo-regex-batch|film films |--check episode-date fil
kelmo-regex-batch|folder |--check fo
kelmo-regex-batch||--list-presets ''
kelmo-regex-rename|--expression |--exp
kelmo-regex-rename|--null |--nu
kelmo-regex-rename|--apply |--ap
kelmo-regex-rename||-p
kelmo-regex-rename|$files|-f ''
kelmo-regex-rename|names.txt |--file = n
kelmo-regex-rename||-e ''
kelmo-regex-rename||-r ''
kelmo-regex-rename|$files|-e x -r y ''
kelmo-regex-rename|$files|-r y folder ''
kelmo-regex-rename|$files|-r y -- ''
kelmo-regex-rename||-r y -- --a
kelmo-regex-rename||-0 -e x -r y ''
kelmo-regex-rename|--apply |-0 -r y --ap
kelmo-regex-rename|$journal folder |--undo ''
kelmo-regex-rename|$journal folder |--undo = ''
kelmo-regex-rename|folder/old.journal |--undo folder/
kelmo-regex-rename|--json |--undo --js
kelmo-regex-rename|$journal folder |--undo --json ''
kelmo-regex-rename|$journal folder |--undo -- ''
kelmo-regex-rename|--history |--hist
kelmo-regex-rename|--companions |--comp
kelmo-regex-rename|$files|--companions -r y ''
kelmo-regex-rename||--history ''
kelmo-regex-rename|film films |--preset fil
kelmo-regex-rename|--preset |-r y --pres
TABLE
fi

[ $failures -eq 0 ] && echo "manual pages and completions: all checks passed"
exit $((failures > 0))
