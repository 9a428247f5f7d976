#!/usr/bin/env bash
# Runs the real program on a virtual X display, opens Simulation > Run Many
# Series… (Ctrl+M), runs the default 10000 series of 10 reactions with a fixed
# seed and saves a picture of that window.
#   bash scripts/screenshot-many-series.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-display" ]; then
  out=${1:-docs/many_series.png}
  [ -n "${SKIP_SETUP:-}" ] || bash scripts/setup.sh >/dev/null
  mkdir -p "$(dirname "$out")"
  xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" bash "$0" --on-display "$(realpath "$out")"
  echo "saved $out"
  exit 0
fi

out=$2
build/rtsim &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT
find_window() {
  local found=""
  for _ in $(seq 100); do
    found=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || { echo "no window named $1 appeared" >&2; exit 1; }
  echo "$found"
}
main=$(find_window '^Form1$')
sleep 0.5
xdotool windowfocus --sync "$main"
xdotool key ctrl+m
many=$(find_window '^Run Many Series$')
xdotool windowmove "$many" 0 0 windowsize "$many" 1100 760
sleep 0.5
xdotool windowfocus --sync "$many"
# A fixed seed, so that the picture is the README's example; Run has the focus.
xdotool key --clearmodifiers shift+Tab shift+Tab
xdotool key ctrl+a
xdotool type 20261214
xdotool key Tab Tab
xdotool key Return
sleep 3
import -window "$many" "$out"
