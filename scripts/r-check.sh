#!/usr/bin/env bash
# Builds the R package's tarball from the repository's sources
# (scripts/r-build.sh) and checks it as CRAN would: R CMD check --as-cran
# --no-manual, failing on any error or warning (notes are listed).
#
# With a CMake build of the programs (BUILD, default build/ when it holds
# rtsim-batch and rtsim-fit), the package's tests also compare its numbers
# with theirs, and RTSIM_R_REUSE=1 links the library archives of that build
# instead of compiling the library again (about a minute less on two cores;
# CI compiles it, as an R user's install does).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" 2>/dev/null && pwd || true)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarball="$(bash "$root/scripts/r-build.sh" "$work")"

export MAKEFLAGS="${MAKEFLAGS:--j2}"
if [[ -n "$build" && -x "$build/rtsim-batch" && -x "$build/rtsim-fit" ]]; then
  export RTSIM_BATCH="$build/rtsim-batch" RTSIM_FIT="$build/rtsim-fit"
  if [[ "${RTSIM_R_REUSE:-0}" == 1 ]]; then export RTSIM_LIBRARY_DIR="$build"; fi
fi
# The checks that ask the network (CRAN incoming, the time, the repository's
# index of packages) are not the package's to pass, and CI may be offline:
# an empty local repository stands in for CRAN.
export _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false _R_CHECK_SYSTEM_CLOCK_=false
mkdir -p "$work/repository/src/contrib"
: >"$work/repository/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = 'file://$work/repository'))" >"$work/Rprofile"
export R_PROFILE_USER="$work/Rprofile"

cd "$work"
status=0
R CMD check --as-cran --no-manual "$tarball" || status=$?
log="$work/rtsim.Rcheck/00check.log"
if [[ -f "$log" ]]; then
  # Every NOTE and WARNING with its text, for CI's log.
  awk '/\.\.\. (NOTE|WARNING|ERROR)$/,/^\* [a-z]/' "$log" | grep -v '^\* [a-z].*\.\.\. OK$' || true
  tail -n 3 "$log"
  if grep -q '^Status:.*\(ERROR\|WARNING\)' "$log"; then status=1; fi
  # The lane kernels as R's flags compiled them: no code of theirs for the
  # linker to pick outside their namespaces.
  objects="$work/rtsim.Rcheck/00_pkg_src/rtsim/src/model"
  if [[ -f "$objects/lanes_avx2.o" ]]; then
    bash "$root/tests/lane_symbols_test.sh" lanes_avx2 "$objects/lanes_avx2.o" lanes_avx512 \
      "$objects/lanes_avx512.o" || status=1
    echo "lane kernels' symbols: checked"
  fi
  if [[ $status -ne 0 && -d "$work/rtsim.Rcheck/tests" ]]; then
    cat "$work/rtsim.Rcheck/tests/"*.Rout.fail 2>/dev/null || true
  fi
fi
exit $status
