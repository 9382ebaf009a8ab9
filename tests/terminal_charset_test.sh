#!/usr/bin/env bash
# What kxkorvex, kxcheck and kxedit write to a terminal whose locale is not UTF-8, where the bytes 0x80
# to 0x9F of UTF-8 act as C1 control codes (0x9B starts a control sequence): every glyph as its
# ASCII look-alike, and no byte from 0x80 to 0x9F. Under a UTF-8 locale the glyphs stay, and a
# pipe gets UTF-8 in every locale. The raw bytes are recorded through script(1), the screen
# through tmux.
# Usage: terminal_charset_test.sh KXKORVEX KXCHECK KXSAMPLE KXEDIT
set -euo pipefail
export LC_ALL=C.UTF-8
korvex=$(realpath "$1")
check=$(realpath "$2")
sample=$(realpath "$3")
edit=$(realpath "$4")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
command -v script >/dev/null || { echo "script is not installed"; exit 77; }

work=$(mktemp -d)
socket="kxcharset$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
"$sample" "$work" >/dev/null
cd "$work/BBSV6"
for offset in 300 301 322 327 336 337 338 339 340 341; do
  printf '\0' | dd of=KXGAME.CFG bs=1 seek=$offset conv=notrunc status=none
done
# A control file whose sector file name holds the byte 0x9B.
cp KXGAME.CFG BAD.CFG
printf '\014HVSTW\233EC.D8A' | dd of=BAD.CFG bs=1 conv=notrunc status=none

fail() { echo "FAIL: $*"; exit 1; }
# Whether a file holds a byte from 0x80 on: the look-alikes are ASCII, so a terminal of the C
# locale gets none, and so none from 0x80 to 0x9F.
has_high() { LC_ALL=C grep -q $'[\x80-\xff]' "$1"; }
# A line of the start screen as the screen shows it: in UTF-8, or as ASCII look-alikes.
start_line() {
  local line
  line=$(sed -n "$1p" KX.IBM | tr -d '\r')
  if [ "$2" = C ]; then
    LC_ALL=C tr '\311\315\273\272\260\261\262\333' '+=+|.:##' <<<"$line"
  else
    iconv -f CP437 -t UTF-8 <<<"$line"
  fi
}

for term in xterm-256color linux; do
  infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo entry for $term: not tried"; continue; }
  for locale in C C.UTF-8; do
    rm -f exit.code raw
    tmux -L "$socket" new-session -d -s run -x 80 -y 25 \
      "script -qfec 'TERM=$term LC_ALL=$locale $korvex KXGAME.CFG' raw; echo \"exit=\$?\" >exit.new && mv exit.new exit.code; sleep 60"
    for _ in $(seq 100); do [ -f exit.code ] && break; sleep 0.1; done
    plain=$(tmux -L "$socket" capture-pane -p -t run)
    tmux -L "$socket" kill-session -t run
    what="TERM=$term LC_ALL=$locale"
    [ "$(cat exit.code)" = "exit=0" ] || fail "$what: exit code $(cat exit.code)"
    for row in 2 3; do
      [ "$(sed -n "${row}p" <<<"$plain" | sed 's/ *$//')" = \
        "$(start_line $((row - 1)) "$locale" | sed 's/ *$//')" ] ||
        { echo "$plain"; fail "$what: row $row is not the start screen's line"; }
    done
    if [ "$locale" = C ]; then
      ! has_high raw || fail "$what: a byte beyond ASCII reached the terminal"
    else
      LC_ALL=C grep -q $'\xe2\x95\x90' raw || fail "$what: the double line is not UTF-8"
    fi
  done
done

# Names from the control file in messages: the run's stop on standard error, its lines on a
# terminal without a usable entry (plain lines), the dry run and the health report, on a terminal
# and to a pipe.
for command in "$korvex BAD.CFG" "env TERM=dumb $korvex BAD.CFG" "$korvex --dry-run BAD.CFG" \
  "$check BAD.CFG"; do
  LC_ALL=C script -qec "$command" /dev/null >tty.c || true
  ! has_high tty.c || fail "$command, LC_ALL=C: a byte beyond ASCII reached the terminal"
  grep -q 'HVSTWcEC\.D8A' tty.c || fail "$command, LC_ALL=C: no look-alike of the name"
  LC_ALL=C.UTF-8 script -qec "$command" /dev/null >tty.utf8 || true
  grep -q 'HVSTW¢EC\.D8A' tty.utf8 || fail "$command, LC_ALL=C.UTF-8: the name is not UTF-8"
  LC_ALL=C $command >pipe.out 2>&1 || true
  grep -q 'HVSTW¢EC\.D8A' pipe.out || fail "$command, LC_ALL=C: a pipe does not get UTF-8"
  ! LC_ALL=C grep -q $'HVSTW\x9b' pipe.out || fail "$command: the byte 0x9B went to the pipe raw"
done
# The editor's line after a save names the file from field 1, whose bytes are code page 437: a
# name that holds 0xBE (its glyph U+255B is E2 95 9B in UTF-8, and 0x9B starts a control
# sequence) reaches a C terminal as a look-alike, a UTF-8 terminal as the glyph. The name goes
# through the environment, so that script's own header line holds no byte beyond ASCII.
export KXCFG=$'A\xbeB.CFG'
cp KXGAME.CFG "$KXCFG"
"$edit" --set 'ControlFileName=A╛B.CFG' "$KXCFG"
for locale in C C.UTF-8; do
  rm -f exit.code raw
  tmux -L "$socket" new-session -d -s edit -x 80 -y 25 \
    "script -qfec 'TERM=xterm-256color LC_ALL=$locale $edit \"\$KXCFG\"' raw; echo \"exit=\$?\" >exit.new && mv exit.new exit.code; sleep 60"
  for _ in $(seq 100); do tmux -L "$socket" capture-pane -p -t edit | grep -q 'This Control File' && break; sleep 0.1; done
  tmux -L "$socket" send-keys -t edit Escape
  for _ in $(seq 100); do [ -f exit.code ] && break; sleep 0.1; done
  tmux -L "$socket" kill-session -t edit
  what="kxedit, LC_ALL=$locale"
  [ "$(cat exit.code)" = "exit=0" ] || fail "$what: exit code $(cat exit.code)"
  if [ "$locale" = C ]; then
    ! has_high raw || fail "$what: a byte beyond ASCII reached the terminal"
    grep -qa ':A+B.CFG has been saved:' raw || fail "$what: no look-alike of the saved name"
  else
    grep -qa ':A╛B.CFG has been saved:' raw || fail "$what: the saved name is not UTF-8"
  fi
done
echo "terminal charset: ok"
