#!/usr/bin/env bash
# The lane kernels' objects, compiled for AVX2 or AVX-512, must not define a
# weak (inline, template or COMDAT) symbol outside their own namespace: the
# linker keeps one copy of such a symbol for the whole program, and the one
# from these objects would run the wider instructions on every processor.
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
  # Mangled names carry the namespace wherever a symbol depends on it. The
  # exception handling's reference to its personality routine holds the
  # same address whatever the instruction set.
  foreign=$(awk '$2 ~ /^[WwVvu]$/ {print $3}' <<<"$symbols" | grep -v -e "${#namespace}${namespace}" \
    -e '^DW\.ref\.__gxx_personality_v0$' || true)
  if [ -n "$foreign" ]; then
    echo "$object: weak symbols outside ${namespace}:"
    c++filt <<<"$foreign"
    status=1
  fi
done
exit $status
