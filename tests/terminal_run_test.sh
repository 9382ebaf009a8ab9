#!/usr/bin/env bash
# Runs kxkorvex with every flag off on an 80 by 25 terminal in tmux, as four terminal types,
# and checks what stays on the screen: the start screen from row 2, the window of rows 9 to 15
# cleared (white on blue where the terminal has the colours), no terminfo padding shown as
# text, and the screen left in place after the run has ended.
# Usage: terminal_run_test.sh KXKORVEX KXSAMPLE
set -euo pipefail
export LC_ALL=C.UTF-8
korvex=$1
sample=$2
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

work=$(mktemp -d)
session="kxrun$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
"$sample" "$work" >/dev/null
cd "$work/BBSV6"
for offset in 300 301 322 327 336 337 338 339 340 341; do
  printf '\0' | dd of=KXGAME.CFG bs=1 seek=$offset conv=notrunc status=none
done
cp HVSTWSEC.D8A sectors.before

fail() { echo "FAIL: TERM=$term: $*"; echo "$plain"; exit 1; }
# Each terminal type writes its own escape codes, some with padding ("$<5>") that must become
# a delay and never reach the screen as text.
for term in xterm-256color screen-256color linux vt100; do
  infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo entry for $term: not tried"; continue; }
  rm -f exit.code
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "TERM=$term $korvex KXGAME.CFG; echo \"exit=\$?\" >exit.new && mv exit.new exit.code; sleep 60"
  for _ in $(seq 100); do [ -f exit.code ] && break; sleep 0.1; done
  plain=$(tmux capture-pane -p -t "$session")
  coloured=$(tmux capture-pane -p -e -t "$session")
  tmux kill-session -t "$session"

  [ "$(cat exit.code)" = "exit=0" ] || fail "exit code $(cat exit.code)"
  ! grep -q '\$<' <<<"$plain" || fail "terminfo padding is shown as text"
  first_line=$(head -n 1 KX.IBM | tr -d '\r' | iconv -f CP437 -t UTF-8)
  [ "$(sed -n 2p <<<"$plain" | sed 's/ *$//')" = "$(sed 's/ *$//' <<<"$first_line")" ] ||
    fail "row 2 is not the start screen's first line"
  for row in 9 15; do
    line=$(sed -n "${row}p" <<<"$plain")
    cells=${line:7:64}
    [ -z "${cells// /}" ] || fail "window row $row is not cleared"
    # White on blue from column 8: bright 7 on ANSI 4 where the terminal has 16 colours.
    [ "$(tput -T "$term" colors)" -ge 16 ] || continue
    grep -q $'\e\\[97m\e\\[44m' <<<"$(sed -n "${row}p" <<<"$coloured")" ||
      fail "window row $row is not white on blue"
  done
done
cmp -s HVSTWSEC.D8A sectors.before || fail "the sector file changed"
grep -q 'Korvex Done' HVSTWDAT/ZIZAR.LOG || fail "no end line in the sysop log"
echo "terminal run: ok"
