#!/usr/bin/env bash
# The tester window's CPU use while idle with a 1 MiB test string and the caret blinking, in a
# virtual X server (the offscreen platform draws no caret). Builds nothing.
#
# Usage: bench/idle_caret_cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
program="$build/bench/window_idle_cpu"
[ -x "$program" ] || { echo "no $program (build the window_idle_cpu target)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb not found (install xvfb)" >&2; exit 1; }

xvfb_pid=""
work=$(mktemp -d)
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/scripts/xvfb.sh"
start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }
mkdir -p "$work/run" && chmod 700 "$work/run"
HOME="$work" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$program" "$seconds"
