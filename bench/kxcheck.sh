#!/usr/bin/env bash
# Times kxcheck's report on a universe of 5,000 sectors that the bench helper makes: a ring of
# two-way warps plus random two-way links, a black hole, a worm hole, a game settings file and a
# SECTTEMP.D8A from which a few sectors differ. Prints the best of several runs.
# Usage: bench/kxcheck.sh [path to kxcheck] [sectors]   (kxbench is taken from beside kxcheck)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/default/check/kxcheck}
sectors=${2:-5000}
runs=5
[ -x "$program" ] || { echo "build kxcheck first (cmake --build --preset default)" >&2; exit 1; }
program=$(realpath "$program")
bench=$(dirname "$program")/../bench/kxbench
[ -x "$bench" ] || { echo "build kxbench first (cmake --build --preset default)" >&2; exit 1; }
bench=$(realpath "$bench")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

"$bench" universe "$tree" "$sectors" 0 after-run

cd "$tree"
"$program" KORVEX.CFG >report.txt || true
best=
for _ in $(seq $runs); do
  start=$(date +%s%N)
  "$program" KORVEX.CFG >/dev/null || true
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
json_start=$(date +%s%N)
"$program" --json KORVEX.CFG >/dev/null || true
json_ms=$(( ($(date +%s%N) - json_start) / 1000000 ))
echo "kxcheck report on $sectors sectors: best of $runs runs ${best} ms (text), ${json_ms} ms (JSON)"
