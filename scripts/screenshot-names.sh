#!/usr/bin/env bash
# Takes one of the README's screenshots of the Names window in a virtual X server. Builds
# nothing. SCENE is
#   films   (default) a folder of film and episode names opened from the command line, and an
#           expression with the report's groups typed into the tester window;
#   season  a season folder of episodes written S1E2 and their subtitles, renamed in Replace
#           mode to S01E02 with numbers of two digits, in natural order;
#   presets the films folder in Replace mode with the starter preset "film" chosen in the
#           Preset box: its test names shown as rows beside the names, each checked.
#
# Usage: scripts/screenshot-names.sh PATH/TO/kelmo-regex-tester [OUTPUT.png] [SCENE]
#   OUTPUT defaults to docs/names-window.png (films) or docs/season-folder.png (season).
# Needs: Xvfb (xvfb), xdotool, import and convert (imagemagick).
set -euo pipefail

program=${1:?usage: $0 PATH/TO/kelmo-regex-tester [OUTPUT.png]}
root=$(cd "$(dirname "$0")/.." && pwd)
scene=${3:-films}
case "$scene" in
  films) output=${2:-$root/docs/names-window.png} ;;
  season) output=${2:-$root/docs/season-folder.png} ;;
  presets) output=${2:-$root/docs/names-presets.png} ;;
  *) echo "unknown scene $scene (films, season or presets)" >&2; exit 2 ;;
esac

. "$root/scripts/xvfb.sh"
check_screenshot_tools "$program"

# A copy in a scratch folder, so that its lastexp.txt stays out of the build tree.
start_scratch "$program"
if [ "$scene" != season ]; then
  folder="$work/Films"
  mkdir -p "$folder"
  for name in 'Alien.1979.1080p.BluRay.mkv' 'Heat.1995.720p.WEB-DL.mkv' \
    'Der.Himmel.uber.Berlin.(Wings.of.Desire).1987.1080p.mkv' 'Night.Train.S01E02.Pilot.720p.mkv' \
    'Night.Train.S01E03.The.Tunnel.720p.mkv' 'Brazil.1985.2160p.Remux.mkv' 'notes.txt' \
    'cover.jpg'; do
    touch "$folder/$name"
  done
else
  folder="$work/Night Train/Season 1"
  mkdir -p "$folder"
  for episode in 1 2 3 9 10 11; do
    touch "$folder/Night.Train.S1E$episode.720p.WEB.mkv" "$folder/Night.Train.S1E$episode.720p.WEB.en.srt"
  done
  touch "$folder/Night.Train.S1E1.720p.WEB.nfo"
fi

if [ "$scene" = presets ]; then
  # The starter preset among the user's own, where the copied program finds it.
  mkdir -p -m 700 "$work/home/.config" "$work/home/.config/kelmo-regex-tester"
  mkdir -p -m 700 "$work/home/.config/kelmo-regex-tester/presets"
  cp "$root/presets/film.preset" "$work/home/.config/kelmo-regex-tester/presets/"
fi

start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 LC_ALL=
"$work/bin/kelmo-regex-tester" "$folder" >/dev/null 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1) ||
  { echo "the window did not appear" >&2; exit 1; }
names=$(timeout 20 xdotool search --sync --onlyvisible --name '^Names - Kelmo RegEx Tester$' | head -n 1) ||
  { echo "the Names window did not appear" >&2; exit 1; }

xdotool mousemove --window "$window" 100 120 click 1
xdotool key --clearmodifiers ctrl+a
if [ "$scene" = films ]; then
  # An expression with five of the report's groups.
  xdotool type --delay 5 '^(?P<title>.+?)(?:\.\((?P<origtitle>[^)]+)\))?\.(?:(?P<year>\d{4})|S(?P<season>\d\d)E(?P<episode>\d\d))'
elif [ "$scene" = season ]; then
  # The expression, the template with two-digit numbers, then Replace mode.
  xdotool type --delay 5 '^(?P<title>.+?)\.S(?P<season>\d+)E(?P<episode>\d+)\..*?(?P<ext>(\.en)?\.\w+)$'
  xdotool mousemove --window "$window" 560 62 click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 '${title} S${season:02}E${episode:02}${ext}'
  xdotool mousemove --window "$window" 340 15 click 1
else
  # The starter preset's own expression and template, from its file, in Replace mode.
  preset="$root/presets/film.preset"
  expression=$(sed -n 's/^expression: //p' "$preset")
  template=$(sed -n 's/^template: //p' "$preset")
  xdotool type --delay 2 "$expression"
  xdotool mousemove --window "$window" 560 62 click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$template"
  xdotool mousemove --window "$window" 340 15 click 1
  # The Preset box of the Names window: "film" chosen from its list.
  xdotool mousemove --window "$names" 260 377 click 1
  sleep 0.5
  xdotool type --delay 50 'film'
  xdotool key --clearmodifiers Return
fi
sleep 1

mkdir -p "$(dirname "$output")"
import -window "$names" "$work/names.png"
convert "$work/names.png" -strip -colors 64 "PNG8:$output"
echo "wrote $output"
