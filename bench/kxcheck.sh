#!/usr/bin/env bash
# Times kxcheck's report on a universe of 5,000 sectors that a small generator below makes:
# a ring of two-way warps plus random two-way links, a black hole, a worm hole, a game settings
# file and a SECTTEMP.D8A from which a few sectors differ. Prints the best of several runs.
# Usage: bench/kxcheck.sh [path to kxcheck] [sectors]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/default/check/kxcheck}
sectors=${2:-5000}
runs=5
[ -x "$program" ] || { echo "build kxcheck first (cmake --build --preset default)" >&2; exit 1; }
program=$(realpath "$program")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

python3 - "$tree" "$sectors" <<'PY'
import random, struct, sys
tree, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)

def short(text, size):
    field = bytearray(size)
    field[0] = len(text)
    field[1:1 + len(text)] = text.encode("cp437")
    return field

control = bytearray(430)
control[0:30] = short("HVSTWSEC.D8A", 30)
control[60:80] = short("ZIZAR.CFG", 20)
control[80:180] = short(tree + "/", 100)
control[180:280] = short(tree + "/data/", 100)
control[280:300] = short("HVSTWUSR.LOG", 20)
control[301] = 1                      # black hole on
control[302:322] = short("KXBLK.SEC", 20)
control[322] = 1                      # worm hole on
control[323:325] = struct.pack("<h", 93)
control[327] = 1                      # PermaWarps on
for offset, value in [(328, 1000), (330, 1300), (332, 50), (334, 150), (342, 4), (344, 23),
                      (346, 0), (348, 10), (350, 0), (352, 20), (354, 1), (356, 10),
                      (358, n)]:
    control[offset:offset + 2] = struct.pack("<h", value)
control[336:342] = bytes([1, 1, 1, 1, 1, 1])
control[390:410] = short("KXGAME.CFG", 20)
control[410:430] = short("ZIZAR.LOG", 20)
open(tree + "/KXGAME.CFG", "wb").write(control)

warps = [[] for _ in range(n + 1)]
def link(a, b):
    if a != b and b not in warps[a] and len(warps[a]) < 5 and len(warps[b]) < 5:
        warps[a].append(b)
        warps[b].append(a)
for s in range(1, n + 1):
    link(s, s % n + 1)
for _ in range(n):
    link(rng.randint(1, n), rng.randint(1, n))
records = bytearray()
for s in range(1, n + 1):
    record = bytearray(rng.getrandbits(8) for _ in range(91))
    slots = (warps[s] + [0] * 6)[:6]
    record[43:45] = b"\0\0"
    record[45:57] = struct.pack("<6h", *slots)
    records += record
open(tree + "/SECTTEMP.D8A", "wb").write(records)
for s in rng.sample(range(1, n + 1), 20):   # what a run changed
    base = (s - 1) * 91 + 45
    records[base:base + 2] = struct.pack("<h", rng.randint(1, n))
open(tree + "/HVSTWSEC.D8A", "wb").write(records)
open(tree + "/KXBLK.SEC", "wb").write(struct.pack("<7h", 11, 10, 12, 0, 0, 0, 0))
open(tree + "/ZIZAR.CFG", "wb").write(bytes(rng.getrandbits(8) for _ in range(153)))
PY

cd "$tree"
"$program" KXGAME.CFG >report.txt || true
best=
for _ in $(seq $runs); do
  start=$(date +%s%N)
  "$program" KXGAME.CFG >/dev/null || true
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
json_start=$(date +%s%N)
"$program" --json KXGAME.CFG >/dev/null || true
json_ms=$(( ($(date +%s%N) - json_start) / 1000000 ))
echo "kxcheck report on $sectors sectors: best of $runs runs ${best} ms (text), ${json_ms} ms (JSON)"
