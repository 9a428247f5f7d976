#!/usr/bin/env bash
# Runs the R package's testthat suite against a CMake build (BUILD, default
# build/): the package made from the repository's sources
# (scripts/r-build.sh), installed into BUILD/r-library linked with the
# build's library archives, and compared with the build's rtsim-batch and
# rtsim-fit. CTest runs it (r_testthat).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarball="$(bash "$root/scripts/r-build.sh" "$work")"
library="$build/r-library"
mkdir -p "$library"
RTSIM_LIBRARY_DIR="$build" MAKEFLAGS="${MAKEFLAGS:--j2}" R CMD INSTALL --no-docs --no-html -l "$library" \
  "$tarball" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

export RTSIM_BATCH="${RTSIM_BATCH:-$build/rtsim-batch}" RTSIM_FIT="${RTSIM_FIT:-$build/rtsim-fit}"
R_LIBS="$library" Rscript -e 'testthat::test_dir(commandArgs(TRUE)[1], package = "rtsim", load_package = "installed",
                                                 reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                                                 stop_on_failure = TRUE)' "$root/r/tests/testthat"
