#!/usr/bin/env bash
# The Names window that the program opens for a folder given on its command line, on a
# 1600x1000 screen under a window manager: it stands beside the tester window, covering none of
# it, its title bar on the screen. A window manager frames the tester only after it is shown; the
# Names window must be placed once that frame is known.
#   tests/smoke/names_placement.sh PROGRAM
set -euo pipefail

program=${1:?usage: $0 PROGRAM}

skip() {
  echo "SKIP: $*"
  exit 77
}
command -v Xvfb >/dev/null 2>&1 || skip "Xvfb not found (Debian package xvfb)"
command -v xdotool >/dev/null 2>&1 || skip "xdotool not found (Debian package xdotool)"
command -v openbox >/dev/null 2>&1 || skip "openbox not found (Debian package openbox)"
command -v xprop >/dev/null 2>&1 || skip "xprop not found (Debian package x11-utils)"

. "$(dirname "$0")/../../scripts/xvfb.sh"
start_scratch "$program"

fail() {
  echo "FAIL: $*"
  [ -f "$work/app.log" ] && sed 's/^/  program: /' "$work/app.log"
  exit 1
}

start_xvfb "$work/xvfb.log" 1600x1000x24 || fail "Xvfb did not start"
export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 LC_ALL=
export XDG_STATE_HOME="$work/home/state" XDG_CONFIG_HOME="$work/home/config"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"

# The window manager ends with the server.
openbox >"$work/wm.log" 2>&1 &
wm=""
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && wm=yes && break
  sleep 0.1
done
[ -n "$wm" ] || fail "the window manager did not start"

mkdir -p "$work/films"
touch "$work/films/Heat.1995.1080p.BluRay.x264-GROUP.mkv" "$work/films/Alien.1979.mkv"
"$work/bin/kelmo-regex-tester" "$work/films" >"$work/app.log" 2>&1 &
app_pid=$!

tester=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1) ||
  fail "the tester window did not appear"
names=$(timeout 20 xdotool search --sync --onlyvisible --name '^Names - Kelmo RegEx Tester$' | head -n 1) ||
  fail "the Names window did not appear"

# A window's inside as X Y W H (the frame that the window manager adds is around it).
inside() {
  xdotool getwindowgeometry --shell "$1" |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
# The window manager may still move the windows a moment after they appear.
sleep 1
read -r tx ty tw th < <(inside "$tester")
read -r nx ny nw nh < <(inside "$names")
echo "tester at $tx,$ty ${tw}x$th; Names window at $nx,$ny ${nw}x$nh"
# Its title bar is on the screen (the frame is above the inside) and so are its sides.
[ "$nx" -ge 0 ] && [ "$ny" -gt 0 ] && [ $((nx + nw)) -le 1600 ] ||
  fail "the Names window is not inside the screen"
if [ "$nx" -lt $((tx + tw)) ] && [ $((nx + nw)) -gt "$tx" ] && [ "$ny" -lt $((ty + th)) ] &&
  [ $((ny + nh)) -gt "$ty" ]; then
  fail "the Names window covers the tester window"
fi
echo "ok: the Names window stands beside the tester window, its title bar on the screen"
