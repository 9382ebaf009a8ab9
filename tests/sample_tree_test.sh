#!/bin/sh
# The sample tree is the README's demonstration and must stay byte for byte what it is: its
# generated files are checked against their recorded checksums, its copies against the samples,
# and its logs are empty.
# Usage: sample_tree_test.sh KXSAMPLE SAMPLES_DIR
set -eu
sample=$1
samples=$(realpath "$2")
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$sample" "$work/tree" >/dev/null
cd "$work/tree/BBSV6"
status=0
sha256sum -c --quiet <<'SUMS' || status=1
235a07601259802b339460d434cc7ef7c639044ad6e299a9fb862de6e1ba1c05  HVSTWSEC.D8A
561121d7aa668d48fd89d17a01d340822010ab3c98fbeac0f15e280d20583bcb  ZIZAR.CFG
d4ce5172f8dba8de84a33e7209eec0ea5e4fced5e4e11a68b67f901d8e08df54  KXGAME.CFG
SUMS
for copy in KX.IBM KXKORVEX.IBM; do
  cmp "$samples/$copy" "$copy" || status=1
done
for log in HVSTWDAT/ZIZAR.LOG HVSTWDAT/HVSTWUSR.LOG; do
  [ -f "$log" ] && [ ! -s "$log" ] || { echo "FAIL: $log is not an empty file"; status=1; }
done
listing=$(find . | sort | tr '\n' ' ')
expected=". ./HVSTWDAT ./HVSTWDAT/HVSTWUSR.LOG ./HVSTWDAT/ZIZAR.LOG ./HVSTWSEC.D8A ./KX.IBM ./KXGAME.CFG ./KXKORVEX.IBM ./ZIZAR.CFG "
[ "$listing" = "$expected" ] || { echo "FAIL: the tree holds $listing"; status=1; }
exit $status
