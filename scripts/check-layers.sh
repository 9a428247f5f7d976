#!/usr/bin/env bash
# Fails when a file includes a folder that its own folder may not reach: every
# include of the project's own headers points down the layers or sideways
# within one front end, and the library's layers include no Qt.
#
#   model/  <- engine/  <- fit/  <- cli/ | app/ + ui/ | python/ | r/
#
# Usage: check-layers.sh [SOURCE_DIR]   (default: the folder above this script)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# What each folder may include besides itself.
declare -A may=(
  [model]=""
  [engine]="model"
  [fit]="model engine"
  [cli]="model engine fit"
  [app]="model engine fit ui"
  [ui]="model engine fit app"
  [python]="model engine fit"
  [r]="model engine fit"
)
library="model engine fit"

status=0
for folder in "${!may[@]}"; do
  [ -d "$folder" ] || continue
  allowed=" $folder ${may[$folder]} "
  while IFS= read -r -d '' file; do
    line_number=0
    while IFS= read -r line; do
      line_number=$((line_number + 1))
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^/\"]+)/ ]]; then
        target=${BASH_REMATCH[1]}
        if [[ -n ${may[$target]+set} && $allowed != *" $target "* ]]; then
          echo "$file:$line_number: $folder/ may not include $target/: $line" >&2
          status=1
        fi
      elif [[ " $library " == *" $folder "* && $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<Q ]]; then
        echo "$file:$line_number: $folder/ is part of the library and may not use Qt: $line" >&2
        status=1
      fi
    done < "$file"
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) -print0)
done
exit $status
