#!/usr/bin/env bash
# Installs the build into a fresh folder and checks that the programs, the
# desktop entry, the icon and the manual pages land in their places.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/rtsim
bin/rtsim-batch
bin/rtsim-fit
share/applications/rtsim.desktop
share/doc/rtsim/copyright
share/icons/hicolor/scalable/apps/rtsim.svg
share/man/man1/rtsim-batch.1.gz
share/man/man1/rtsim-fit.1.gz
share/man/man1/rtsim.1.gz"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
if [ "$actual" != "$expected" ]; then
  echo "installed files differ:"; diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
desktop-file-validate "$prefix/share/applications/rtsim.desktop"
grep -qx 'Exec=rtsim' "$prefix/share/applications/rtsim.desktop"
grep -qx 'Icon=rtsim' "$prefix/share/applications/rtsim.desktop"
for page in rtsim rtsim-batch rtsim-fit; do
  gzip -t "$prefix/share/man/man1/$page.1.gz"
  zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1"
done
"$prefix/bin/rtsim" --version | grep -Eq '^rtsim [0-9]+\.[0-9]+\.[0-9]+$'
"$prefix/bin/rtsim-fit" --version | grep -Eq '^rtsim-fit [0-9]+\.[0-9]+\.[0-9]+$'
echo "install layout ok"
