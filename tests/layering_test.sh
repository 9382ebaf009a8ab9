#!/bin/sh
# The layers the build promises: the health report and the sample tool load no terminal library,
# and the health report holds none of the run's feature steps.
# Usage: layering_test.sh KXCHECK KXSAMPLE
set -eu
kxcheck=$1
kxsample=$2
status=0
for program in "$kxcheck" "$kxsample"; do
  if ldd "$program" | grep -E 'libncursesw|libtinfo'; then
    echo "FAIL: $program loads a terminal library"
    status=1
  fi
done
if nm -C "$kxcheck" |
    grep -E 'kx::(RunBlackHole|RunWormHole|RewarpSectors|RemoveDuplicateWarps|LoadWarpMap|RunRandomisers)\('; then
  echo "FAIL: $kxcheck holds steps of the run"
  status=1
fi
exit $status
