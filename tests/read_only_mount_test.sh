#!/bin/sh
# A tree on a file system mounted read-only: kxcheck gives one finding with one remedy (remount
# it read-write), not the same advice for every file. Needs a mount of its own (root and a
# private mount namespace); skipped elsewhere.
# Usage: read_only_mount_test.sh KXKORVEX KXCHECK KXSAMPLE
set -u
kxkorvex=$(realpath "$1")
kxcheck=$(realpath "$2")
kxsample=$(realpath "$3")
command -v unshare >/dev/null || { echo "SKIP: no unshare"; exit 77; }
unshare -m true 2>/dev/null || { echo "SKIP: no mount namespace here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$kxsample" "$work/tree" >/dev/null
(cd "$work/tree/BBSV6" && "$kxkorvex" KXGAME.CFG >/dev/null 2>&1) || { echo "FAIL: the night"; exit 1; }
# The tree bound onto itself read-only, in a mount namespace of the test's own.
unshare -m sh -c "mount --bind '$work/tree' '$work/tree' && mount -o remount,bind,ro '$work/tree' &&
  cd '$work/tree/BBSV6' && '$kxcheck' --json KXGAME.CFG >'$work/report.json'
  echo \$? >'$work/code'" 2>"$work/err" || { echo "SKIP: cannot mount: $(cat "$work/err")"; exit 77; }
[ -s "$work/code" ] || { echo "SKIP: cannot mount: $(cat "$work/err")"; exit 77; }
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[ "$(cat "$work/code")" -eq 2 ] || fail "kxcheck exits with $(cat "$work/code")"
errors=$(grep -o '"severity":"error"' "$work/report.json" | wc -l)
[ "$errors" -eq 1 ] || fail "$errors errors, not one: $(cat "$work/report.json")"
grep -q '"code":"file_system_read_only","severity":"error"' "$work/report.json" ||
  fail "no read-only finding: $(cat "$work/report.json")"
grep -q 'Remount it read-write' "$work/report.json" || fail "no remount advice"
! grep -q 'chmod' "$work/report.json" || fail "chmod advice on a read-only mount"
[ "$failures" -eq 0 ] || exit 1
echo "a read-only mount: one finding"
