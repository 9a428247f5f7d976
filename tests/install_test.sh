#!/usr/bin/env bash
# Installs the build into a fresh folder and checks that the programs, the
# desktop entry, the icon, the manual pages and, when it was built (for
# PYTHON_VERSION, e.g. 3.11), the Python module land in their places.
#   install_test.sh BUILD_DIR VERSION [PYTHON_VERSION]
set -euo pipefail
build=$1
version=$2
python=${3:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/rtsim
bin/rtsim-batch
bin/rtsim-fit
share/applications/rtsim.desktop
share/doc/rtsim/changelog.gz
share/doc/rtsim/copyright
share/icons/hicolor/scalable/apps/rtsim.svg
share/man/man1/rtsim-batch.1.gz
share/man/man1/rtsim-fit.1.gz
share/man/man1/rtsim.1.gz"
module_files="rtsim-$version.dist-info/METADATA
rtsim/__init__.py
rtsim/_rtsim.cpython-${python/./}-$(uname -m)-linux-gnu.so
rtsim/_rtsim.pyi
rtsim/py.typed"
if [ -n "$python" ]; then
  expected=$(printf '%s\n%s\n%s\n' "$expected" "$(sed "s|^|lib/python$python/dist-packages/|" <<<"$module_files")" \
    "share/doc/python3-rtsim/changelog.gz
share/doc/python3-rtsim/copyright" | sort)
fi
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
if [ -n "$python" ]; then
  # Found by the system's Python where it was put, and working.
  PYTHONPATH="$prefix/lib/python$python/dist-packages" /usr/bin/python3 -c \
    "import rtsim; assert rtsim.__file__.startswith('$prefix'); assert rtsim.simulate(series=2, reactions=3, seed=1).shape == (2, 3)"
  # Its metadata found by name, as pip show and importlib.metadata find it.
  PYTHONPATH="$prefix/lib/python$python/dist-packages" /usr/bin/python3 -c \
    "import importlib.metadata as m, rtsim; assert m.version('rtsim') == rtsim.__version__ == '$version'"
  # Under /usr, where the package puts it, in Debian's place for packaged modules.
  destdir=$(mktemp -d)
  DESTDIR="$destdir" cmake --install "$build" --prefix /usr --component python >/dev/null
  actual=$(cd "$destdir" && find . -type f | sed 's|^\./||' | sort)
  rm -rf "$destdir"
  if [ "$actual" != "$(printf '%s\n%s' "$(sed 's|^|usr/lib/python3/dist-packages/|' <<<"$module_files")" \
    "usr/share/doc/python3-rtsim/changelog.gz
usr/share/doc/python3-rtsim/copyright")" ]; then
    echo "the module under /usr is not in /usr/lib/python3/dist-packages:"; echo "$actual"
    exit 1
  fi
fi
"$prefix/bin/rtsim" --version | grep -Eq '^rtsim [0-9]+\.[0-9]+\.[0-9]+$'
"$prefix/bin/rtsim-fit" --version | grep -Eq '^rtsim-fit [0-9]+\.[0-9]+\.[0-9]+$'
echo "install layout ok"
