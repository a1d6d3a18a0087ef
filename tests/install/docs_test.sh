#!/bin/bash
# Checks the manual pages and the bash completion against the programs:
#   - both pages render with man without a warning, at 80 columns;
#   - every option that kelmo-regex-batch --help lists is described in the OPTIONS section of
#     kelmo-regex-batch(1), and every exit status it lists in its EXIT STATUS section;
#   - the completion offers every option of --help, and files where a file is expected.
#
#   docs_test.sh INSTALL_SOURCE_DIR PATH/TO/kelmo-regex-batch
# Exit status: 0 passed, 1 failed, 77 skipped (man is missing).
set -u
source_dir=$(cd "$1" && pwd)
batch=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
pages=("$source_dir/man/kelmo-regex-tester.1" "$source_dir/man/kelmo-regex-batch.1")
completion="$source_dir/kelmo-regex-batch.bash-completion"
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

help=$("$batch" --help) || fail "kelmo-regex-batch --help failed"
# Options: every word of the help that looks like one ("-e", "--expression", "--json").
options=$(grep -oE -- '(^|[[:space:][(,|])--?[A-Za-z][A-Za-z0-9-]*' <<< "$help" |
  sed -E 's/^[[:space:][(,|]*//' | sort -u)
[ -n "$options" ] || fail "no options found in kelmo-regex-batch --help"
# Exit statuses: the numbered lines under the help's "Exit status" heading.
statuses=$(awk '/^[A-Z]/ { inside = ($0 == "Exit status") } inside && /^ +[0-9]+ / { print $1 }' <<< "$help")
[ -n "$statuses" ] || fail "no exit statuses found in kelmo-regex-batch --help"

batch_page="$source_dir/man/kelmo-regex-batch.1"
options_section=$(section "$batch_page" OPTIONS)
status_section=$(section "$batch_page" "EXIT STATUS")
for option in $options; do
  grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" <<< "$options_section" ||
    fail "option $option is in kelmo-regex-batch --help but not in the OPTIONS of kelmo-regex-batch(1)"
done
for status in $statuses; do
  grep -qE "^ +$status\$|^ +$status +" <<< "$status_section" ||
    fail "exit status $status is in kelmo-regex-batch --help but not in the EXIT STATUS of kelmo-regex-batch(1)"
done
echo "kelmo-regex-batch(1) describes the options" $options "and the exit statuses" $statuses

# The completion, driven as bash drives it: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "bash-completion not installed: completion not checked"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/folder"
  touch "$work/names.txt" "$work/expression.txt"
  # complete WORD... : the words of the command line, the cursor at the end of the last one.
  complete_line() {
    (cd "$work" && bash -c '
      source "$1" && source "$2" || exit 1
      shift 2
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="${COMP_WORDS[*]}"
      COMP_POINT=${#COMP_LINE}
      _kelmo_regex_batch "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$bash_completion" "$completion" "$batch" "$@")
  }
  expect_completion() {
    local got
    got=$(complete_line "${@:2}" | tr '\n' ' ')
    [ "$got" = "$1" ] || fail "completion of '${*:2}': '$got', expected '$1'"
  }
  offered=$(complete_line - | tr '\n' ' ')
  for option in $options; do
    case " $offered " in *" $option "*) ;; *) fail "completion of '-' does not offer $option" ;; esac
  done
  # Table: command line after the program name | the completions expected.
  expect_completion "--expression " --exp
  expect_completion "--file " --fi
  expect_completion "expression.txt folder names.txt " -f ''
  expect_completion "expression.txt folder names.txt " --file ''
  expect_completion "names.txt " --file n
  expect_completion "names.txt " --file = n
  expect_completion "" -e ''
  expect_completion "" --replace ''
  expect_completion "expression.txt folder names.txt " -e x ''
  expect_completion "expression.txt folder names.txt " -- ''
fi

[ $failures -eq 0 ] && echo "manual pages and completion: all checks passed"
exit $((failures > 0))
