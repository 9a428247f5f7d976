#!/usr/bin/env bash
# Runs the real program on a virtual X display, presses "Start Reaction Time"
# a few times and saves a picture of its window.
#   bash scripts/screenshot.sh [output.png] [presses]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-display" ]; then
  out=${1:-docs/screenshot.png}
  presses=${2:-8}
  [ -n "${SKIP_SETUP:-}" ] || bash scripts/setup.sh >/dev/null
  mkdir -p "$(dirname "$out")"
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash "$0" --on-display "$(realpath "$out")" "$presses"
  echo "saved $out"
  exit 0
fi

out=$2
presses=$3
build/rtsim &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Form1$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "rtsim's window did not appear" >&2; exit 1; }
# There is no window manager to maximise it: give it most of the screen.
xdotool windowmove "$window" 0 0 windowsize "$window" 800 600
sleep 0.5
xdotool windowfocus --sync "$window"
# The focus is on the Start button when the window opens.
for _ in $(seq "$presses"); do
  xdotool key --window "$window" space
  sleep 0.3
done
sleep 0.5
import -window "$window" "$out"
