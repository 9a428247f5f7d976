#!/usr/bin/env bash
# Makes the R package's source tarball (rtsim_VERSION.tar.gz) in DIR (default:
# the current folder) from the repository's sources: r/ with the library
# (model/, engine/, fit/) copied into its src/, where src/Makevars compiles
# it (r/configure). Prints the tarball's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(cd "${1:-.}" && pwd)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp -r "$root/r" "$stage/rtsim"
for layer in model engine fit; do
  mkdir "$stage/rtsim/src/$layer"
  cp "$root/$layer"/*.cpp "$root/$layer"/*.h "$stage/rtsim/src/$layer/"
done
# The package's version is the project's.
version="$(sed -n 's/^project(rtsim VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
sed -i "s/^Version: .*/Version: $version/" "$stage/rtsim/DESCRIPTION"

(cd "$out" && R CMD build --no-build-vignettes "$stage/rtsim" >&2)
echo "$out/rtsim_$version.tar.gz"
