#!/bin/sh
# Starts kxedit in a tmux window of 80 by 25, edits fields with real keys and checks the saved
# control file and the closing line. Exits 77 (skipped) when tmux is not installed.
set -u
case $1 in
  /*) kxedit=$1 ;;
  *) kxedit=$(pwd)/$1 ;;
esac
command -v tmux >/dev/null 2>&1 || { echo "tmux not installed: skipped"; exit 77; }

work=$(mktemp -d)
socket="kxedit-test-$$"
cleanup() { tmux -L "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT
cd "$work" || exit 1

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tmux -L "$socket" capture-pane -p -t kx 2>/dev/null
  exit 1
}

# Waits until the screen shows the text given.
wait_for() {
  tries=0
  until tmux -L "$socket" capture-pane -p -t kx 2>/dev/null | grep -qF -- "$1"; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "the screen never showed: $1"
    sleep 0.1
  done
}

keys() {
  tmux -L "$socket" send-keys -t kx "$@"
  sleep 0.3
}

tmux -L "$socket" -f /dev/null new-session -d -s kx -x 80 -y 25 \
  "'$kxedit'; echo \"exit code \$?\"; sleep 60" || fail "tmux did not start"
wait_for "This Control File"

# Field 9, the number of sectors: 5000 becomes 1000 (Left and Backspace both remove).
keys Down Down Down Down Down Down Down Down
wait_for "Number Of Sectors In Game"
keys Enter
keys Left Left BSpace BSpace
keys 1 0 0 0 Enter
wait_for "1000"
# Field 10, the wanderer planet: switched on with Space, stored with Enter.
keys Down Enter Space Enter
# Field 11, the black hole: toggled, but Esc keeps it on.
keys Down Enter Space
keys Escape
sleep 0.3
# Field 1: a new name under which the file is saved; Up and Home move back.
keys Up Home Enter
keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
keys m y . c f g Enter
keys Escape
wait_for "exit code"

screen=$(tmux -L "$socket" capture-pane -p -t kx)
echo "$screen" | grep -qx ":my.cfg has been saved:" || fail "no closing line"
echo "$screen" | grep -qx "exit code 0" || fail "exit code is not 0"
[ -f my.cfg ] || fail "my.cfg was not written"
[ ! -e KXGAME.CFG ] || fail "KXGAME.CFG written though field 1 was changed"
size=$(wc -c < my.cfg)
[ "$size" -eq 430 ] || fail "my.cfg holds $size bytes"
byte() { od -A n -t u1 -j "$1" -N 1 my.cfg | tr -d ' '; }
[ "$(byte 358)" = 232 ] && [ "$(byte 359)" = 3 ] || fail "sector count is not 1000"
[ "$(byte 300)" = 1 ] || fail "wanderer planet is not on"
[ "$(byte 301)" = 1 ] || fail "black hole was changed by Esc"
[ "$(byte 390)" = 6 ] || fail "field 1 does not hold my.cfg"
echo "kxedit tmux test passed"
