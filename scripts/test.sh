#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and runs the suite
# with g++ (release), again under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang++, and smoke-runs every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure_packages.sh

jobs=$(nproc)

echo "== release build (g++) and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== sanitizer build (clang++, ASan + UBSan, leak checks) and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== fuzz targets (clang++ libFuzzer), smoke runs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash fuzz/smoke.sh build/fuzz

echo "all test stages passed"
