#!/usr/bin/env bash
# Builds the programs, makes a fresh sample BBS tree under build/demo, runs the maintenance on
# it and shows what the run changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mkdir -p build/logs
if ! { cmake --preset default && cmake --build --preset default; } >build/logs/demo-build.log 2>&1
then
  tail -n 40 build/logs/demo-build.log
  echo "demo: the build failed; see build/logs/demo-build.log" >&2
  exit 1
fi

bbs=build/demo/BBSV6
korvex=$root/build/default/run/kxkorvex
if [ ! -x "$korvex" ]; then
  echo "demo: $korvex was not built" >&2
  exit 1
fi

# The files an earlier demo run left behind would otherwise carry into this one.
rm -f "$bbs/SECTTEMP.D8A" "$bbs/KXBLK.SEC" "$bbs/KX.ERR" "$bbs/HVSTWDAT/HVSTWSEC.D8A"
rm -rf "$bbs/KXBACKUP"
build/default/tools/kxsample --force build/demo

section() { printf '\n===== %s =====\n' "$1"; }

# Copies code page 437 text from stdin to stdout, readably where iconv is there, else as it is.
show_cp437() {
  if command -v iconv >/dev/null; then iconv -f CP437 -t UTF-8; else cat; fi
}

cd "$bbs"
user_log=HVSTWDAT/HVSTWUSR.LOG
user_log_size=$(wc -c <"$user_log")

section "kxkorvex KXGAME.CFG (in $bbs)"
set +e
"$korvex" KXGAME.CFG | cat
code=${PIPESTATUS[0]}
set -e
echo "exit code: $code"

section "sysop log HVSTWDAT/ZIZAR.LOG"
cat HVSTWDAT/ZIZAR.LOG

section "new lines of the user log $user_log"
tail -c +"$((user_log_size + 1))" "$user_log" | show_cp437

section "black-hole data file KXBLK.SEC (sector, then its six saved warps)"
if [ -f KXBLK.SEC ]; then od -An -t d2 -v KXBLK.SEC; else echo "(not written)"; fi

section "kxcheck KXGAME.CFG: the universe's health and what the run changed"
set +e
"$root/build/default/check/kxcheck" KXGAME.CFG
echo "exit code: $?"
set -e

section "kxcheck --dot KXGAME.CFG: a picture of what the run changed"
if command -v dot >/dev/null; then
  "$root/build/default/check/kxcheck" --dot KXGAME.CFG | dot -Tsvg -o "$root/build/demo/changes.svg"
  echo "drawn: build/demo/changes.svg"
else
  echo "(Graphviz is not installed: no picture)"
fi
