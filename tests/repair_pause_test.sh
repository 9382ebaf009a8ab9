#!/usr/bin/env bash
# The warp map's repair pause on a terminal, in tmux: a key ends each pause early, --no-pause
# leaves them out, and Ctrl-C, Ctrl-\ or a SIGTERM in a pause stops the run with its stop line on
# the screen and in the sysop log and leaves the terminal's modes as they were; in every case
# the terminal reads lines with echo again after the run. Tried with more than one terminal type
# and with LANG=C as well as UTF-8. (Without a terminal the run never pauses:
# tests/fault/repair_pause_test.cpp.)
# Usage: repair_pause_test.sh KXKORVEX KXSAMPLE
set -euo pipefail
korvex=$(realpath "$1")
sample=$(realpath "$2")
. "$(dirname "$0")/repair_tree.sh"

work=$(mktemp -d)
session="kxpause$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; tmux capture-pane -p -t "$session" 2>/dev/null || true; exit 1; }

# A tree without the holes whose sector file has exactly two warps outside the universe.
make_tree() { make_repair_tree "$sample" "$work/tree"; }

# Whether the pane shows the alert of a repair.
alert() { tmux capture-pane -p -t "$session" | grep -q "INTEGRITY FAILURE"; }

# Starts kxkorvex with the options "$3" in tmux as TERM=$1 LANG=$2; the pane notes whether the
# terminal's modes after the run are those before it, then the exit code, which appears whole
# (renamed into place) and only once the note of the modes is written.
start() {
  rm -f exit.code modes.txt
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "trap : INT; export TERM=$1 LANG=$2 LC_ALL=$2; before=\$(stty -g); $korvex $3 KXGAME.CFG; \
     code=\$?; [ \"\$(stty -g)\" = \"\$before\" ] && echo same >modes.txt; \
     echo \"exit=\$code\" >exit.new && mv exit.new exit.code; sleep 60"
}

# Waits up to $2 tenths of a second for the command "$1" to succeed.
wait_for() {
  for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

finished() {
  wait_for '[ -f exit.code ]' 100 || fail "$1: the run did not end"
  tmux kill-session -t "$session"
  [ "$(cat exit.code)" = "exit=$2" ] || fail "$1: $(cat exit.code), not exit=$2"
  [ -f modes.txt ] || fail "$1: the terminal's modes are not as before the run"
}

for setting in "xterm-256color C.UTF-8" "linux C" "screen-256color C" "vt100 C.UTF-8"; do
  read -r term lang <<<"$setting"
  infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo entry for $term: not tried"; continue; }
  what="TERM=$term LANG=$lang"

  # A key ends each of the two pauses.
  make_tree
  start "$term" "$lang" ""
  wait_for alert 100 || fail "$what: no alert on the screen"
  sleep 1
  [ ! -f exit.code ] || fail "$what: the run did not pause"
  # A key ends the first pause; the second repair pauses again until the next key. Were the
  # first key lost, the run would sit in a pause after the second one.
  tmux send-keys -t "$session" x
  sleep 1
  [ ! -f exit.code ] || fail "$what: the second repair did not pause"
  tmux send-keys -t "$session" Enter
  finished "$what: keys" 0
  [ "$(errors)" -eq 2 ] || fail "$what: the sysop log does not tell of both repairs"
  grep -q 'Korvex Done' HVSTWDAT/ZIZAR.LOG || fail "$what: no end line in the sysop log"

  # --no-pause: no key is needed.
  make_tree
  start "$term" "$lang" "--no-pause"
  finished "$what: --no-pause" 0
  [ "$(errors)" -eq 2 ] || fail "$what: --no-pause did not repair both warps"

  # Ctrl-C in a pause ends the run; the terminal reads lines with echo again.
  make_tree
  start "$term" "$lang" ""
  wait_for alert 100 || fail "$what: no alert on the screen"
  sleep 0.5
  tmux send-keys -t "$session" C-c
  finished "$what: Ctrl-C" 130
  grep -q 'stopped by SIGINT' HVSTWDAT/ZIZAR.LOG || fail "$what: Ctrl-C: no stop line in the sysop log"

  # Ctrl-\ and a SIGTERM from elsewhere (a shutdown) in a pause do the same: the screen gets
  # the stop line, the terminal its modes back.
  for stop in "C-\\ 131 SIGQUIT" "TERM 143 SIGTERM"; do
    read -r how code name <<<"$stop"
    make_tree
    start "$term" "$lang" ""
    wait_for alert 100 || fail "$what: no alert on the screen"
    sleep 0.5
    if [ "$how" = TERM ]; then
      pkill -TERM -x -P "$(tmux display-message -p -t "$session" "#{pane_pid}")" kxkorvex
    else
      tmux send-keys -t "$session" "$how"
    fi
    wait_for 'tmux capture-pane -p -t "$session" | grep -q "stopped by $name"' 50 ||
      fail "$what: $name: no stop line on the screen"
    finished "$what: $name" "$code"
    grep -q "stopped by $name" HVSTWDAT/ZIZAR.LOG || fail "$what: $name: no stop line in the sysop log"
  done
done
echo "repair pause on a terminal: ok"
