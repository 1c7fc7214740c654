#!/usr/bin/env bash
# Runs every built fuzz target for a short while over its seed corpus.
#   fuzz/smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?build directory}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

total=0
failed=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  if [ -x "$here/seeds/$name.sh" ]; then
    "$here/seeds/$name.sh" "$corpus" "$build"
  fi
  log="$work/$name.log"
  if "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $name: ok, $runs executions in ${seconds}s"
  else
    echo "fuzz $name: FAILED"
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
  total=$((total + 1))
done
echo "$((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
