#!/usr/bin/env bash
# Installs whatever Debian packages are missing, then configures and builds
# rtsim into build/. Safe to run again: it installs and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' scripts/packages.txt)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests save files under a German locale (a decimal comma), which Debian
# makes only on request: asked for in /etc/locale.gen, so that every later
# locale-gen (installing the locales package runs one) makes it again.
gen=/etc/locale.gen
if ! grep -qx 'de_DE.UTF-8 UTF-8' "$gen" 2>/dev/null; then
  if grep -qx '# *de_DE.UTF-8 UTF-8' "$gen" 2>/dev/null; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)$/\1/' "$gen"
  else
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a "$gen" >/dev/null
  fi
  $SUDO locale-gen >/dev/null
elif ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  $SUDO locale-gen >/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
