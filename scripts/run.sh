#!/usr/bin/env bash
# Sets everything up and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "rtsim is built (build/rtsim), but there is no display to open its window on." >&2
  echo "Run this from a desktop session, or under a virtual one: xvfb-run -a build/rtsim" >&2
  exit 1
fi
exec build/rtsim
