# A virtual X server of its own, and a scratch folder to run a copy of the tester in, for the
# scripts that need a display (the smoke test, the screenshots). Sourced, not run:
#   . scripts/xvfb.sh
#   start_scratch "$program"          # $work, a copy of the program, removed at exit
#   start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
#   "$work/bin/kelmo-regex-tester" & app_pid=$!
# start_scratch makes $work (mktemp -d) with bin/, home/ and run/ (mode 0700) in it and copies
# PROGRAM to $work/bin/kelmo-regex-tester, so that the lastexp.txt it writes beside itself stays
# out of the build tree. It sets a trap that, when the script exits, ends $app_pid and $xvfb_pid
# (when set) and removes $work.
# start_xvfb LOG [SCREEN] sets xvfb_pid, exports DISPLAY and unsets WAYLAND_DISPLAY; it returns 1
# when the server did not report a display within about ten seconds. LOG (default /dev/null)
# takes the server's output; SCREEN is WIDTHxHEIGHTxDEPTH (default 1024x768x24).
# check_screenshot_tools PROGRAM ends the script (status 1) when a tool that the screenshots
# need is missing or PROGRAM is not there.

check_screenshot_tools() {
  local tool program=$1
  for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not found (install xvfb, xdotool, imagemagick)" >&2; exit 1; }
  done
  [ -x "$program" ] || { echo "no program at $program (build the kelmo-regex-tester target first)" >&2; exit 1; }
}

# Ends the program and the server and removes the scratch folder; the EXIT trap.
stop_scratch() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

start_scratch() {
  work=$(mktemp -d)
  xvfb_pid=""
  app_pid=""
  trap stop_scratch EXIT
  mkdir -p "$work/bin" "$work/home" "$work/run"
  chmod 700 "$work/run"
  cp "$1" "$work/bin/kelmo-regex-tester"
}

start_xvfb() {
  local log=${1:-/dev/null} screen=${2:-1024x768x24} display=""
  # -displayfd picks a free display number and reports it on descriptor 3 once the server takes
  # connections: the number and its line break in two writes. One read waits for the whole line;
  # reads of a moment each would lose the number when the line break comes in the next moment
  # (the next read then gives an empty line).
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp >"$log" 2>&1 &
  xvfb_pid=$!
  read -r -t 10 display <&3 || display=""
  exec 3<&-
  case $display in '' | *[!0-9]*) return 1 ;; esac
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY
}
