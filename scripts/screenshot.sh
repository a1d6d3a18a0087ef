#!/usr/bin/env bash
# Takes the README's screenshot of the tester window in a virtual X server. Builds nothing.
#
# Usage: scripts/screenshot.sh PATH/TO/kelmo-regex-tester [OUTPUT.png]
#   OUTPUT defaults to docs/screenshot.png in the repository.
# Needs: Xvfb (xvfb), xdotool, import and convert (imagemagick).
set -euo pipefail

program=${1:?usage: $0 PATH/TO/kelmo-regex-tester [OUTPUT.png]}
root=$(cd "$(dirname "$0")/.." && pwd)
output=${2:-$root/docs/screenshot.png}

. "$root/scripts/xvfb.sh"
check_screenshot_tools "$program"

# A copy in a scratch folder, so that its lastexp.txt stays out of the build tree.
start_scratch "$program"

start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }

# A Cyrillic locale picks code page 1251, so the default test string shows its Cyrillic word.
export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=ru_RU.UTF-8 LC_ALL=
"$work/bin/kelmo-regex-tester" >/dev/null 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1) ||
  { echo "the window did not appear" >&2; exit 1; }

# An expression with three of the report's groups and two matches: the matches are marked in the
# test string, the first match's groups tinted, the count shown above the test string.
xdotool mousemove --window "$window" 100 120 click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 '(?P<title>\w+) - (?P<eptitle>\S+)|(?P<year>\d{4})'
sleep 1

mkdir -p "$(dirname "$output")"
import -window "$window" "$work/window.png"
convert "$work/window.png" -strip -colors 64 "PNG8:$output"
echo "wrote $output"
