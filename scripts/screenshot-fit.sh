#!/usr/bin/env bash
# Runs the real program on a virtual X display, opens simulated reaction times
# as measured (with noise and a few contaminants) with File > Open Reaction
# Times… (Ctrl+O), fits them with noise and contaminants estimated, a fixed
# seed and a small bootstrap, and saves a picture of the "Fit to Data" window.
#   bash scripts/screenshot-fit.sh [output.png]
# SCREEN=WIDTHxHEIGHT sets the virtual screen (1280x900 unless set); with
# QT_SCALE_FACTOR=2 the program draws at twice the size, as on a high-density
# screen. BUILD names the build folder (build unless set); CHARTS_PAGE=1 and
# LIKELIHOOD=1 (or LIKELIHOOD=bootstrap) below.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-display" ]; then
  out=${1:-docs/fit_window.png}
  [ -n "${SKIP_SETUP:-}" ] || bash scripts/setup.sh >/dev/null
  mkdir -p "$(dirname "$out")"
  xvfb-run -a -s "-screen 0 ${SCREEN:-1280x900}x24 -dpi 96" bash "$0" --on-display "$(realpath "$out")"
  echo "saved $out"
  exit 0
fi

out=$2
folder=$(mktemp -d)
data=$folder/reaction-times.csv
"${BUILD:-build}"/rtsim-batch --series 10 --reactions 30 --sigma 0.3 --pc 0.03 --format csv --seed 1 >"$data"
"${BUILD:-build}"/rtsim &
app=$!
trap 'kill $app 2>/dev/null || true; rm -rf "$folder"' EXIT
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
xdotool key ctrl+o
dialog=$(find_window '^Open Reaction Times$')
sleep 0.5
xdotool windowfocus --sync "$dialog"
xdotool type "$data"
xdotool key Return
fit=$(find_window '^Fit to Data$')
xdotool windowmove "$fit" 0 0
sleep 0.5
xdotool windowfocus --sync "$fit"
# Noise (Alt+G) and Contaminants (Alt+T) estimated (LIKELIHOOD=1: neither,
# the method "Likelihood" chosen with Alt+M; LIKELIHOOD=bootstrap: "Likelihood,
# bootstrap"), the seed (Alt+D) and the bootstrap (Alt+B) written, and
# Return fits.
if [ -n "${LIKELIHOOD:-}" ]; then
  xdotool key --clearmodifiers alt+m
  xdotool key Down
  [ "$LIKELIHOOD" != bootstrap ] || xdotool key Down
else
  xdotool key --clearmodifiers alt+g
  xdotool key --clearmodifiers alt+t
fi
xdotool key --clearmodifiers alt+d
xdotool key ctrl+a
xdotool type 20261214
if [ -z "${LIKELIHOOD:-}" ] || [ "$LIKELIHOOD" = bootstrap ]; then  # the profile takes no bootstrap: its box is off
  xdotool key --clearmodifiers alt+b
  xdotool key ctrl+a
  xdotool type 10
fi
xdotool key Return
# The fit of 300 reaction times with 10 bootstrap replicates takes some
# seconds on two cores; FIT_WAIT gives a slower machine longer.
sleep "${FIT_WAIT:-60}"
# On a screen too narrow for controls and charts side by side, the charts
# have a page of their own: CHARTS_PAGE=1 shows it (Alt+H).
if [ -n "${CHARTS_PAGE:-}" ]; then
  xdotool key --clearmodifiers alt+h
  sleep 1
fi
import -window "$fit" "$out"
