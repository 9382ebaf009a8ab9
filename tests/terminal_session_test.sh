#!/usr/bin/env bash
# kxkorvex on a terminal that changes under it, in tmux: a window closed during a repair pause
# (the shell's SIGHUP and the kernel's come within milliseconds; so may a SIGTERM) stops the run
# once, with its stop line in the sysop log, and the night changes nothing the line does not
# name; a resize during a pause draws the whole screen again, so that the pane shows what it
# showed before; a terminal smaller than 80 by 25 is told so once on standard error and gets
# the plain lines; and every cell of the screen is painted, the bottom-right one too.
# Usage: terminal_session_test.sh KXKORVEX KXSAMPLE
set -euo pipefail
korvex=$(realpath "$1")
sample=$(realpath "$2")
. "$(dirname "$0")/repair_tree.sh"

work=$(mktemp -d)
socket="kxsession$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  tmux -L "$socket" capture-pane -p 2>/dev/null || true
  exit 1
}

# A tree without the holes whose sector file has exactly two warps outside the universe; the
# game files as they were are kept in before/.
make_tree() {
  make_repair_tree "$sample" "$work/tree"
  mkdir -p before/HVSTWDAT
  for file in $game_files; do cp "$file" "before/$file"; done
}

# The game's files a night changes: the sector file, the game settings and the players' log.
game_files="HVSTWSEC.D8A ZIZAR.CFG HVSTWDAT/HVSTWUSR.LOG"


# Waits up to $2 tenths of a second for the command "$1" to succeed.
wait_for() {
  for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# The pid of the kxkorvex under the tmux server's panes.
korvex_pid() { pgrep -n -x kxkorvex -s "$(tmux -L "$socket" display -p '#{pane_pid}')"; }

pane() { tmux -L "$socket" capture-pane -p "$@"; }

# The stop line in the sysop log, and the game files as it says: a line that says no game file
# changed leaves them all as they were.
check_stop() {
  local what=$1 name=${2:-SIGHUP}
  grep -q "Korvex stopped by $name" HVSTWDAT/ZIZAR.LOG || fail "$what: no stop line in the sysop log"
  [ "$(grep -c 'Korvex stopped by' HVSTWDAT/ZIZAR.LOG)" -eq 1 ] || fail "$what: more than one stop line"
  if grep -q 'no game file was changed' HVSTWDAT/ZIZAR.LOG; then
    for file in $game_files; do
      cmp -s "before/$file" "$file" || fail "$what: $file changed, though the stop line says none did"
    done
  fi
  [ -z "$(pgrep -x kxkorvex -s "$session_id" 2>/dev/null)" ] || fail "$what: kxkorvex still runs"
}

# --- A closed window: the shell's SIGHUP and the kernel's within milliseconds are one stop.
# The run goes through a wrapper that notes its exit code and, catching the hang-up itself,
# outlives the session long enough to write it.
make_tree
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 "bash --norc -i"
session_id=$(tmux -L "$socket" display -p '#{pane_pid}')
tmux -L "$socket" send-keys "export TERM=xterm-256color; sh -c 'trap : HUP TERM; $korvex KXGAME.CFG; echo \$? >exit.new; mv exit.new exit.code'" Enter
wait_for 'pane | grep -q "INTEGRITY FAILURE"' 100 || fail "closed window: no alert"
tmux -L "$socket" kill-server
wait_for '[ -f exit.code ]' 100 || fail "closed window: the run did not end"
[ "$(cat exit.code)" = 129 ] || fail "closed window: exit $(cat exit.code), not 129"
check_stop "closed window"

# --- Two SIGHUPs within a millisecond, and SIGHUP with SIGTERM, during a pause: one stop, with
# the first signal's exit code. (A second signal a while later ends the run at once:
# console/stop_request_test.cpp.)
for signals in "HUP HUP 129" "HUP TERM 129" "TERM HUP 143"; do
  read -r first second code <<<"$signals"
  make_tree
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "TERM=xterm-256color $korvex KXGAME.CFG; echo \$? >exit.new; mv exit.new exit.code; sleep 60"
  session_id=$(tmux -L "$socket" display -p '#{pane_pid}')
  wait_for 'pane | grep -q "INTEGRITY FAILURE"' 100 || fail "$signals: no alert"
  sleep 0.3
  python3 - "$(korvex_pid)" "$first" "$second" <<'PY'
import os, signal, sys, time
pid = int(sys.argv[1])
os.kill(pid, getattr(signal, 'SIG' + sys.argv[2]))
time.sleep(0.0003)
try:
    os.kill(pid, getattr(signal, 'SIG' + sys.argv[3]))
except ProcessLookupError:
    pass  # a fast machine ended the run on the first one already
PY
  wait_for '[ -f exit.code ]' 100 || fail "$first $second: the run did not end"
  tmux -L "$socket" kill-server
  # Two signals that are both pending when the run is next scheduled come in the order of their
  # numbers, not of their sending: a mixed pair is one stop under either signal.
  got=$(cat exit.code)
  case "$first $second $got" in
    "$first $second $code" | "HUP TERM 143" | "TERM HUP 129") ;;
    *) fail "$first $second: exit $got, not $code" ;;
  esac
  [ "$got" = 143 ] && name=SIGTERM || name=SIGHUP
  check_stop "$first $second" "$name"
done

# Row $1 of the pane alone, with its colours: tmux sets them where they change from the cell
# before, so that a row whose every cell has one colour starts with that colour and holds no
# other escape.
one_colour_row() {
  local line rest
  line=$(pane -e -N -S $(($1 - 1)) -E $(($1 - 1)))
  rest=$(sed -E 's/^(\x1b\[[0-9;]*m)+//' <<<"$line")
  [ "$rest" = "$(printf '%80s' '')" ] && grep -q "$2" <<<"${line%%[^$'\e'[0-9;m]*}"
}

start() {
  rm -f exit.code
  tmux -L "$socket" -f /dev/null new-session -d -x "$1" -y "$2" \
    "TERM=$3 LANG=C.UTF-8 $korvex $4 KXGAME.CFG; echo \$? >exit.new; mv exit.new exit.code; sleep 60"
}

for term in xterm-256color screen-256color linux; do
  infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo entry for $term: not tried"; continue; }
  # --- The alert's screen is white on green to its last cell; a resize to 60 by 20 and back
  # during the pause draws it again as it was, and the pause goes on.
  make_tree
  start 80 25 "$term" ""
  wait_for 'pane | grep -q "INTEGRITY FAILURE"' 100 || fail "TERM=$term: no alert"
  sleep 0.5
  one_colour_row 25 '42m' || fail "TERM=$term: the alert's bottom row is not white on green to its end"
  before=$(pane -e -N)
  tmux -L "$socket" resize-window -x 60 -y 20
  sleep 0.5
  tmux -L "$socket" resize-window -x 80 -y 25
  sleep 0.5
  [ "$(pane -e -N)" = "$before" ] || {
    diff <(echo "$before") <(pane -e -N) | cat -v | head -20 || true
    fail "TERM=$term: the screen after the resize is not the one before"
  }
  [ ! -f exit.code ] || fail "TERM=$term: the resize ended the pause"
  # The key ends the first pause; the second repair pauses until the next key.
  tmux -L "$socket" send-keys x
  sleep 0.5
  [ ! -f exit.code ] || fail "TERM=$term: the second repair did not pause"
  tmux -L "$socket" send-keys x
  wait_for '[ -f exit.code ]' 100 || fail "TERM=$term: the run did not end"
  [ "$(cat exit.code)" = 0 ] || fail "TERM=$term: exit $(cat exit.code)"
  tmux -L "$socket" kill-server

  # --- The start screen is dark grey on black to its bottom-right cell: a run with every
  # feature off leaves it in place.
  make_tree
  for offset in 300 327 336 337 338 339 340 341; do
    printf '\0' | dd of=KXGAME.CFG bs=1 seek=$offset conv=notrunc status=none
  done
  start 80 25 "$term" ""
  wait_for '[ -f exit.code ]' 100 || fail "TERM=$term: the run did not end"
  [ "$(cat exit.code)" = 0 ] || fail "TERM=$term: exit $(cat exit.code)"
  one_colour_row 25 '40m' || fail "TERM=$term: the start screen's bottom row is not black to its end"
  tmux -L "$socket" kill-server
done

# --- A 60 by 20 pane: one notice on standard error before anything else, then the run's plain
# lines, without a colour or a cursor move; the logs get what they get on a full-size terminal.
make_tree
start 60 20 xterm-256color "--no-pause"
wait_for '[ -f exit.code ]' 100 || fail "60 by 20: the run did not end"
[ "$(cat exit.code)" = 0 ] || fail "60 by 20: exit $(cat exit.code)"
shown=$(pane -J -S - -E -)
tmux -L "$socket" kill-server
notice="kxkorvex: the terminal is 60 by 20; the run's screen needs 80 by 25, so its lines are printed as plain text."
[ "$(head -n 1 <<<"$shown")" = "$notice" ] || fail "60 by 20: the first line is not the notice: $shown"
[ "$(grep -cF "the terminal is" <<<"$shown")" -eq 1 ] || fail "60 by 20: the notice is not shown once"
sed -n 2p <<<"$shown" | grep -q '^FOUND : ' || fail "60 by 20: no plain lines after the notice"
grep -q 'INTEGRITY FAILURE' <<<"$shown" || fail "60 by 20: the alert's line is missing"
grep -q 'Korvex Done' HVSTWDAT/ZIZAR.LOG || fail "60 by 20: no end line in the sysop log"
[ "$(errors)" -eq 2 ] || fail "60 by 20: the repairs are not logged"

echo "terminal session: ok"
