# A virtual X server of its own for a script that needs a display (the smoke test, the
# screenshot). Sourced, not run:
#   . scripts/xvfb.sh
#   start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
#   ...
#   kill "$xvfb_pid"          # in the script's own clean-up
# start_xvfb sets xvfb_pid, exports DISPLAY and unsets WAYLAND_DISPLAY; it returns 1 when the
# server did not report a display within about ten seconds. LOG (default /dev/null) takes the
# server's output.

start_xvfb() {
  local log=${1:-/dev/null} display=""
  # -displayfd picks a free display number and reports it on descriptor 3.
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    read -r -t 0.1 display <&3 && break || true
  done
  exec 3<&-
  [ -n "$display" ] || return 1
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY
}
