#!/usr/bin/env bash
# The lane kernels' objects, compiled for AVX2 or AVX-512, must not define
# weak (inline, template or COMDAT) code outside their own namespace: the
# linker keeps one copy of such a function for the whole program, and the one
# from these objects would run the wider instructions on every processor.
# Weak data (vtables, type information) is the same bytes everywhere.
#   lane_symbols_test.sh NAMESPACE OBJECT [NAMESPACE OBJECT ...]
set -euo pipefail
status=0
while [ $# -ge 2 ]; do
  namespace=$1 object=$2
  shift 2
  symbols=$(nm --defined-only "$object")
  # Its own entry point is there: the listing is of the right object.
  if ! grep -q "${#namespace}${namespace}8simulate" <<<"$symbols"; then
    echo "$object: no ${namespace}::simulate"; status=1
  fi
  # Mangled names carry the namespace wherever a symbol depends on it.
  foreign=$(awk '$2 ~ /^[Ww]$/ {print $3}' <<<"$symbols" | grep -v "${#namespace}${namespace}" || true)
  if [ -n "$foreign" ]; then
    echo "$object: weak symbols outside ${namespace}:"
    c++filt <<<"$foreign"
    status=1
  fi
done
exit $status
