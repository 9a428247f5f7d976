#!/usr/bin/env bash
# Sets everything up, runs the whole suite, then runs it once more in an
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DRTSIM_SANITIZE=ON -DRTSIM_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j "$(nproc)"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

# Differential fuzzing of the fast arithmetic against the reference formulas.
bash scripts/fuzz.sh
