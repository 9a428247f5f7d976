#!/usr/bin/env bash
# Packages the build (cpack -G DEB) into a fresh folder and runs Debian's
# package checker on every package at its strictest: any error, warning,
# information or pedantic remark fails.
#   lintian_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null 2>"$out/cpack.err" || { cat "$out/cpack.err"; exit 1; }
shopt -s nullglob
packages=("$out"/*.deb)
if [ ${#packages[@]} -eq 0 ]; then
  echo "cpack made no package"; exit 1
fi
# Its tags go to standard output (standard error has only notes such as
# running as root).
report=$(lintian -I -E --pedantic --fail-on none "${packages[@]}")
if [ -n "$report" ]; then
  echo "$report"; exit 1
fi
echo "lintian clean: $(cd "$out" && echo *.deb)"
