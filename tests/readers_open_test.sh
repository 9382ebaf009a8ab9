#!/bin/sh
# The readers read: kxcheck (in each of its forms), kxkorvex --dry-run and --list-backups open no
# file for writing, watched by strace on a tree after a night (black-hole data file, backups and journal
# there) with every step of the run switched on, and on one whose files are read-only to all.
# Usage: readers_open_test.sh KXKORVEX KXCHECK KXSAMPLE KXEDIT
set -u
kxkorvex=$(realpath "$1")
kxcheck=$(realpath "$2")
kxsample=$(realpath "$3")
kxedit=$(realpath "$4")
command -v strace >/dev/null || { echo "SKIP: no strace"; exit 77; }
strace -qq -e trace=none true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the command under strace; fails when any open asks for writing, creating or emptying.
expect_reads_only() {
  strace -f -qq -e trace=open,openat,openat2,creat -o "$work/trace" "$@" >/dev/null 2>&1
  writes=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND|creat\(' "$work/trace" |
    grep -v '"/dev/null"' || true)
  [ -z "$writes" ] || fail "$* opened for writing: $writes"
  grep -q 'KXGAME.CFG' "$work/trace" || fail "$*: the trace shows no open of the control file"
}

"$kxsample" "$work/tree" >/dev/null
cd "$work/tree/BBSV6" || exit 1
"$kxedit" --set PermaWarpsOn=on RewarpCount=5 SectorCount=1000 PlanetsOn=on PlanetsLow=2 \
  PhotonOn=on KXGAME.CFG 2>/dev/null || fail "kxedit --set failed"
"$kxkorvex" KXGAME.CFG >/dev/null 2>&1 || fail "the night before failed"
[ -f KXBLK.SEC ] || fail "the night left no black-hole data file"

for form in "" --json --dot; do
  # shellcheck disable=SC2086
  expect_reads_only "$kxcheck" $form KXGAME.CFG
done
expect_reads_only "$kxkorvex" --dry-run KXGAME.CFG
expect_reads_only "$kxkorvex" --list-backups KXGAME.CFG

# Read-only files: the readers still judge them, and still open nothing for writing.
chmod a-w KXBLK.SEC HVSTWSEC.D8A ZIZAR.CFG HVSTWDAT/ZIZAR.LOG
expect_reads_only "$kxcheck" KXGAME.CFG
expect_reads_only "$kxkorvex" --dry-run KXGAME.CFG
expect_reads_only "$kxkorvex" --list-backups KXGAME.CFG
# A control file the reader may only read still lists the backups.
chmod a-w KXGAME.CFG
"$kxkorvex" --list-backups KXGAME.CFG >"$work/list" 2>&1 ||
  fail "--list-backups refused a read-only control file: $(cat "$work/list")"
grep -q 'HVSTWSEC.D8A' "$work/list" || fail "--list-backups listed no night: $(cat "$work/list")"
chmod u+w KXGAME.CFG
"$kxcheck" KXGAME.CFG >"$work/report" 2>&1
grep -q 'KXBLK.SEC' "$work/report" || fail "kxcheck says nothing of a read-only KXBLK.SEC"

[ "$failures" -eq 0 ] || exit 1
echo "readers open nothing for writing"
