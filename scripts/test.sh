#!/usr/bin/env bash
# Builds everything and runs every test: once in the release build, once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, then builds the fuzz targets and gives each a
# short run (FUZZ_SECONDS, 20 by default, all at once) that first replays its corpus in
# fuzz/corpus. The crash and fault-injection tests run in the release build only: their
# LD_PRELOAD shim does not combine with the sanitizers, and they skip there.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in default sanitize; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "=== fuzz build ==="
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seconds="${FUZZ_SECONDS:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
targets=()
pids=()
for binary in build/fuzz/fuzz/*_fuzz; do
  target="$(basename "$binary")"
  targets+=("$target")
  mkdir -p "$work/$target" "$work/$target.crash"
  # New inputs go to the scratch corpus; the repository's corpus is only read. The targets
  # work in a scratch directory of their own, so every path given them must be absolute.
  "$binary" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/$target.crash/" "$work/$target" "$PWD/fuzz/corpus/$target" \
    >"$work/$target.log" 2>&1 &
  pids+=($!)
done
passed=0
failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")"
    echo "fuzz $target: ${runs:-?} runs, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz $target: FINDING; keep the input below in fuzz/corpus/$target once it is fixed"
    tail -40 "$work/$target.log"
    ls -l "$work/$target.crash"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
