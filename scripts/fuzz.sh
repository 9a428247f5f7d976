#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ with clang and libFuzzer (into
# build-fuzz/) and runs each for a bounded time, FUZZ_SECONDS (60 by default),
# starting from its seeds in fuzz/corpus/NAME when it has some (copied, so
# that what the fuzzer adds stays in build-fuzz/). Without clang or libFuzzer
# it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzz targets skipped"
  exit 0
fi
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)"

shopt -s nullglob
targets=(build-fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: libFuzzer not found, fuzz targets skipped"
  exit 0
fi
mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  name=$(basename "$target")
  echo "fuzz: $name for ${seconds} s"
  corpus=()
  if [ -d "fuzz/corpus/${name%_fuzz}" ]; then
    mkdir -p "build-fuzz/corpus/$name"
    cp fuzz/corpus/"${name%_fuzz}"/* "build-fuzz/corpus/$name/"
    corpus=("build-fuzz/corpus/$name")
  fi
  status=0
  "$target" -max_total_time="$seconds" -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 \
    "${corpus[@]}" >"build-fuzz/$name.log" 2>&1 || status=$?
  # libFuzzer's progress lines stay in the log; the summary and any failure show.
  grep -E '^(stat::number_of_executed_units|Done)' "build-fuzz/$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "build-fuzz/$name.log"
    echo "fuzz: $name failed (status $status)"
    exit 1
  fi
done
