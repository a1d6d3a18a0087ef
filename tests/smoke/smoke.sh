#!/usr/bin/env bash
# Smoke test of the built tester in a virtual X server: it starts, an expression typed into the
# memo turns "RegEx:" green, blue or red as it should (read from screenshots), and closing the
# window writes lastexp.txt beside the program; a second run ignores Qt's command-line options
# and saves on SIGTERM, and ends on SIGTERM also when the save fails; a third run takes a folder dropped onto the tester window into the Names
# window, and the expression memo stays as it was.
#
# Usage: tests/smoke/smoke.sh PATH/TO/kelmo-regex-tester PATH/TO/xclose [PATH/TO/xdrop]
# Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -euo pipefail

program=${1:?usage: $0 PROGRAM XCLOSE}
xclose=${2:?usage: $0 PROGRAM XCLOSE}
xdrop=${3:-}

skip() {
  echo "SKIP: $*"
  exit 77
}
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  skip "xvfb-run/Xvfb not found (Debian package xvfb)"
fi
command -v xdotool >/dev/null 2>&1 || skip "xdotool not found (Debian package xdotool)"
command -v import >/dev/null 2>&1 || skip "import not found (Debian package imagemagick)"
command -v convert >/dev/null 2>&1 || skip "convert not found (Debian package imagemagick)"
[ -x "$xclose" ] || skip "window closing helper $xclose not built"

. "$(dirname "$0")/../../scripts/xvfb.sh"
start_scratch "$program"

fail() {
  echo "FAIL: $*"
  [ -f "$work/app.log" ] && sed 's/^/  program: /' "$work/app.log"
  exit 1
}

# The program writes lastexp.txt beside itself: it runs as a copy in the scratch folder
# (start_scratch above). A display of our own.
start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 LC_ALL=
# In a sanitizer build: leave out a system library's known leak.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"

"$work/bin/kelmo-regex-tester" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1) ||
  fail "the window did not appear"
read -r left top < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')

# The colour of the "RegEx:" label's text: green, blue, red, or plain for anything else.
label_colour() {
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "40x14+$((left + 8))+$((top + 79))" +repage txt:- | awk '
    function hex(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", toupper(substr(s, i, 1))) - 1; return v }
    NR > 1 {
      if (!match($0, /#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]/)) next
      h = substr($0, RSTART + 1, 6); r = hex(substr(h, 1, 2)); g = hex(substr(h, 3, 2)); b = hex(substr(h, 5, 2))
      if (r > 190 && g > 190 && b > 190) next            # background
      if (g - r > 30 && g - b > 30) n["green"]++
      else if (b - r > 60 && b - g > 60) n["blue"]++
      else if (r - g > 60 && r - b > 60) n["red"]++
      else n["plain"]++
    }
    END { best = "none"; for (c in n) if (n[c] > n[best] + 0) best = c; print best }'
}

expect_colour() {
  local wanted=$1 seen=""
  for _ in $(seq 50); do
    seen=$(label_colour)
    [ "$seen" = "$wanted" ] && { echo "ok: $2 -> $wanted"; return 0; }
    sleep 0.1
  done
  fail "$2: label is $seen, expected $wanted"
}

# Replaces the expression memo's text by typing.
type_expression() {
  xdotool mousemove --window "$window" 100 120 click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$1"
}

expect_colour plain "first start, nothing evaluated"
type_expression '\d+'
expect_colour green "'\\d+' matches the test string"
xdotool type --delay 20 'zzz'
expect_colour blue "'\\d+zzz' does not match"
type_expression '('
expect_colour red "'(' does not compile"
type_expression '[a-z]+'
expect_colour green "'[a-z]+' matches"

"$xclose" "$window" || fail "could not ask the window to close"
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

[ -f "$work/bin/lastexp.txt" ] || fail "lastexp.txt was not written beside the program"
content=$(od -An -c "$work/bin/lastexp.txt" | tr -s ' \n' ' ')
[ "$(cat "$work/bin/lastexp.txt")" = '[a-z]+' ] || fail "lastexp.txt holds:$content"
echo "ok: closing wrote lastexp.txt ([a-z]+)"

# Second run: Qt's own options on the command line change nothing (the program reads paths only,
# which these are not, and Qt gets none), and SIGTERM closes the window the normal way, saving
# the expression.
"$work/bin/kelmo-regex-tester" -qwindowtitle Other -qwindowgeometry 200x100+0+0 >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1) ||
  fail "the window did not appear under its own caption when started with Qt options"
width=$(xdotool getwindowgeometry --shell "$window" | awk -F= '/^WIDTH=/{print $2}')
[ "$width" = 635 ] || fail "the window is $width pixels wide, not 635: a Qt option was read"
read -r left top < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
expect_colour green "the loaded '[a-z]+' is evaluated at start"
type_expression '\d{4}'
expect_colour green "'\\d{4}' matches"
kill -TERM "$app_pid"
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on SIGTERM"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status on SIGTERM"
[ "$(cat "$work/bin/lastexp.txt")" = '\d{4}' ] || fail "after SIGTERM lastexp.txt holds:$(od -An -c "$work/bin/lastexp.txt" | tr -s ' \n' ' ')"
echo "ok: SIGTERM closed the window and wrote lastexp.txt (\\d{4})"

# The second run once more, but another user's link is put at lastexp.txt beside the program
# while it runs, so that the expression cannot be saved there: SIGTERM still ends the program
# (no message box that nobody would see), the failure is told on standard error, and the
# expression is kept in the state folder. Only the superuser can play another user.
if [ "$(id -u)" -eq 0 ]; then
  state="$work/home/.local/state/kelmo-regex-tester/lastexp.txt"
  env -u XDG_STATE_HOME "$work/bin/kelmo-regex-tester" >"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1) ||
    fail "the window did not appear for the run whose save fails"
  read -r left top < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
  type_expression '[0-9]+'
  expect_colour green "'[0-9]+' matches"
  mv "$work/bin/lastexp.txt" "$work/bin/lastexp.kept"
  mkdir -p "$work/other"
  echo "the other user's" >"$work/other/target"
  ln -s "$work/other/target" "$work/bin/lastexp.txt"
  chown -h 65534:65534 "$work/bin/lastexp.txt"
  kill -TERM "$app_pid"
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on SIGTERM when its expression could not be saved"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status on SIGTERM with a failed save"
  grep -qF "kelmo-regex-tester: Cannot create file \"$work/bin/lastexp.txt\". It is a symbolic link that another user owns (uid 65534)" "$work/app.log" ||
    fail "the failed save was not told on standard error"
  grep -qF "kelmo-regex-tester: the expression was kept in \"$state\"" "$work/app.log" ||
    fail "where the expression was kept was not told on standard error"
  [ "$(cat "$state")" = '[0-9]+' ] || fail "the state folder's lastexp.txt holds:$(od -An -c "$state" | tr -s ' \n' ' ')"
  [ "$(cat "$work/other/target")" = "the other user's" ] || fail "the other user's link was written through"
  rm "$work/bin/lastexp.txt"
  mv "$work/bin/lastexp.kept" "$work/bin/lastexp.txt"
  echo "ok: SIGTERM with a failed save told it on standard error and kept the expression in the state folder"
else
  echo "skipped: SIGTERM with a failed save (needs the superuser to play another user)"
fi

# Third run: a folder dropped onto the expression memo opens the Names window with its entries;
# the memo does not take the folder's path as text.
if [ -z "$xdrop" ] || [ ! -x "$xdrop" ]; then
  echo "skipped: dropping a folder (no XDND helper built)"
  echo "PASS"
  exit 0
fi
mkdir -p "$work/films"
touch "$work/films/Alien.1979.mkv" "$work/films/Heat.1995.mkv"
"$work/bin/kelmo-regex-tester" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1) ||
  fail "the window did not appear for the drop"
"$xdrop" "$window" 100 120 "file://$work/films" || fail "the tester window did not take the dropped folder"
timeout 20 xdotool search --sync --onlyvisible --name '^Names - Kelmo RegEx Tester$' >/dev/null ||
  fail "the Names window did not open for the dropped folder"
echo "ok: a folder dropped onto the tester window opened the Names window"
"$xclose" "$window" || fail "could not ask the window to close"
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status after the drop"
[ "$(cat "$work/bin/lastexp.txt")" = '\d{4}' ] ||
  fail "after the drop lastexp.txt holds:$(od -An -c "$work/bin/lastexp.txt" | tr -s ' \n' ' ')"
echo "ok: the dropped folder left the expression alone"
echo "PASS"
