#!/bin/sh
# kxedit as a sysop meets it on different terminals: the options that need no terminal, the
# question before a file that was not loaded is replaced, the raw key sequences of other
# terminals and of a slow link, a locale without the line-drawing glyphs, an 8-colour console,
# a terminal that shrinks while editing, the same keys under several TERM values, the keypad's
# application-mode keys and NumLock digits, Ctrl-S, every stop signal, terminals that cannot
# draw the screen, and the data files found without /proc.
# The option checks run without tmux; the rest exits 77 (skipped) when tmux is not installed.
set -u
case $1 in
  /*) kxedit=$1 ;;
  *) kxedit=$(pwd)/$1 ;;
esac
data=$(dirname "$kxedit")

work=$(mktemp -d)
socket="kxedit-terminal-$$"
cleanup() { tmux -L "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- Options: no terminal, no file touched.
mkdir options && cd options || exit 1
"$kxedit" --help </dev/null >out 2>err
[ $? -eq 0 ] || fail "--help did not exit 0"
grep -q "^Usage: kxedit" out || fail "--help shows no usage"
grep -q "Ctrl-C" out || fail "--help does not say how to leave without saving"
"$kxedit" -h </dev/null >out2 2>&1
[ $? -eq 0 ] && cmp -s out out2 || fail "-h is not --help"
"$kxedit" --version </dev/null >out 2>err
[ $? -eq 0 ] || fail "--version did not exit 0"
grep -qx "kxedit [0-9][0-9.]*" out || fail "--version shows: $(cat out)"
"$kxedit" --frobnicate </dev/null >out 2>err
[ $? -eq 1 ] || fail "an unknown option did not exit 1"
[ "$(cat err)" = "$(printf "kxedit: unknown option '--frobnicate'\nTry 'kxedit --help' for more information.")" ] ||
  fail "an unknown option is not named: $(cat err)"
[ ! -s out ] || fail "an unknown option printed on standard output"
"$kxedit" --help >/dev/full 2>err
[ $? -eq 1 ] && grep -q "cannot write" err || fail "--help on a full disk"
"$kxedit" -- -x </dev/null >out 2>err
[ $? -eq 1 ] && grep -q "needs a terminal" err || fail "after --, -x is no option: $(cat err)"
[ "$(ls)" = "$(printf 'err\nout\nout2')" ] || fail "the options touched files: $(ls)"
cd "$work" || exit 1

command -v tmux >/dev/null 2>&1 || {
  [ "$failures" -eq 0 ] || exit 1
  echo "tmux not installed: the screen checks are skipped"
  exit 77
}

screen() { tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null; }

# Waits up to 10 seconds for the file $1, which the pane renames into place once written.
wait_file() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# Waits until session $1 shows the text $2; returns 1 after 10 seconds.
wait_for() {
  tries=0
  until screen "$1" | grep -qF -- "$2"; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && return 1
    sleep 0.1
  done
}

# start NAME DIR [VAR=VALUE...] -- [ARGS...]: runs kxedit in its own 80 by 25 session.
start() {
  name=$1 dir=$2
  shift 2
  vars=""
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    vars="$vars $1"
    shift
  done
  [ $# -gt 0 ] && shift
  cp "$data/KXEDIT.IBM" "$data/KXEDIT.TXT" "$dir/"
  tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 80 -y 25 \
    "cd '$dir' && stty -g >modes.before && sh -c 'echo \$\$ >kxedit.pid; exec env $vars \"\$0\" \"\$@\"' '$kxedit' $*; echo \"exit code \$?\"; stty -g >modes.new && mv modes.new modes.after; sleep 60" ||
    fail "$name: tmux did not start"
  wait_for "$name" "This Control File" || fail "$name: no field screen"
}

# A tmux format of session $1, such as #{alternate_on}.
flag() { tmux -L "$socket" display-message -p -t "$1" "$2"; }

keys() {
  tmux -L "$socket" send-keys -t "$1" "$2"
  sleep 0.3
}
raw() {
  session=$1
  shift
  tmux -L "$socket" send-keys -t "$session" -H "$@"
  sleep 0.3
}

# --- A misspelt name in the BBS directory: Esc asks, and nothing touches KXGAME.CFG.
mkdir bbs
head -c 430 /dev/urandom > bbs/KXGAME.CFG
cp bbs/KXGAME.CFG original.cfg
start misspelt "$work/bbs" TERM=xterm-256color -- MISSPELT.CFG
screen misspelt | grep -qF "Cannot find Config file!" || fail "misspelt: the notice is hidden"
keys misspelt Escape
wait_for misspelt "Press Esc again" || fail "misspelt: the first Esc did not ask"
screen misspelt | grep -qF "KXGAME.CFG already exists" || fail "misspelt: the question names no file"
cmp -s bbs/KXGAME.CFG original.cfg || fail "misspelt: KXGAME.CFG changed after one Esc"
keys misspelt Down
wait_for misspelt "The name under which the editor saves" || fail "misspelt: Down did not go back"
keys misspelt C-c
wait_for misspelt "exit code 130" || fail "misspelt: Ctrl-C did not leave without saving"
cmp -s bbs/KXGAME.CFG original.cfg || fail "misspelt: KXGAME.CFG changed"
[ -z "$(find bbs -name '*.kxnew')" ] || fail "misspelt: a staging file was left"

# --- Keys of other terminals under TERM=xterm-256color, whose description lists none of them.
mkdir keys
# The session's escape delay is long enough that the time tmux itself takes to deliver the
# bytes on a loaded machine cannot split a key; the default delay is the decoder's own test.
start keys "$work/keys" TERM=xterm-256color ESCDELAY=1000 --
raw keys 1b 5b 34 7e       # End as PuTTY and the Linux console send it
raw keys 1b 5b 31 31 7e    # F1 as PuTTY sends it
raw keys 1b 5b 5b 41       # F1 as the Linux console sends it
raw keys 1b 5b 36 7e       # Page Down
screen keys | grep -qF "The name under which the editor saves" || fail "keys: a key moved or drew"
tmux -L "$socket" send-keys -t keys -H 1b  # Down, its bytes 40 ms apart
sleep 0.04
raw keys 5b 42
wait_for keys "Configuration FileName" || fail "keys: a split Down was not Down"
raw keys 1b 5b 31 7e       # Home as PuTTY and the Linux console send it
wait_for keys "field 1 of 34" || fail "keys: ESC [ 1 ~ was not Home"
screen keys | grep -qF "exit code" && fail "keys: a sequence ended the editor"
[ ! -e keys/KXGAME.CFG ] || fail "keys: a sequence saved"
screen keys | sed -n 4p | grep -q "This Control File  *. KXGAME.CFG  *.$" ||
  fail "keys: bytes of a sequence were taken as characters: $(screen keys | sed -n 4p)"
keys keys Escape
wait_for keys "exit code 0" || fail "keys: a lone Esc did not leave"
[ -f keys/KXGAME.CFG ] || fail "keys: a lone Esc did not save"

# --- ESCDELAY: a slower link, a longer delay.
mkdir slow
start slow "$work/slow" TERM=xterm-256color ESCDELAY=3000 --
tmux -L "$socket" send-keys -t slow -H 1b  # Down, its bytes 400 ms apart
sleep 0.4
raw slow 5b 42
wait_for slow "Configuration FileName" || fail "ESCDELAY=3000: a Down split by 400 ms"
keys slow Escape
sleep 1
wait_for slow "exit code 0" || fail "ESCDELAY=3000: a lone Esc did not leave"

# --- LANG=C: frames from the terminal's line-drawing set, never blanks.
mkdir plain
start plain "$work/plain" LANG=C LC_ALL=C TERM=xterm-256color --
top=$(screen plain | sed -n 1p)
case $top in
  " "*) fail "LANG=C: the frame is blank: $top" ;;
esac
[ "$(screen plain | sed -n 3p | tr -d ' ' | wc -c)" -gt 70 ] || fail "LANG=C: row 3 is blank"
screen plain | sed -n 4p | grep -q "This Control File.*KXGAME.CFG" || fail "LANG=C: no field line"
keys plain Enter
screen plain | sed -n 4p | grep -q "KXGAME.CFG.." || fail "LANG=C: no input area"
keys plain Escape
keys plain Escape

# --- TERM=linux, 8 colours: the blue background, the bright colours in bold.
mkdir console
start console "$work/console" TERM=linux --
coloured=$(tmux -L "$socket" capture-pane -e -p -t console | sed -n 1p)
echo "$coloured" | grep -q '44m' || fail "TERM=linux: no blue background"
echo "$coloured" | grep -q '\[1m' || fail "TERM=linux: white is not bold"
keys console Escape

# --- A terminal that shrinks while editing, and grows again.
mkdir small
start small "$work/small" TERM=xterm-256color --
tmux -L "$socket" resize-window -t small -x 60 -y 20
wait_for small "needs 80 by 25" || fail "small: no word that the terminal is too small"
keys small Escape  # typed blind: dropped
tmux -L "$socket" resize-window -t small -x 80 -y 25
wait_for small "This Control File" || fail "small: no redraw at 80 by 25"
screen small | grep -qF "Up/Down  next field" || fail "small: the key help is lost"
[ ! -e small/KXGAME.CFG ] || fail "small: a key typed blind saved"
keys small Escape
wait_for small "exit code 0" || fail "small: Esc did not leave after the redraw"

# --- Too small from the start: refused before anything is loaded, whether the terminal driver
# knows the size (a 60 by 20 window) or not (vt100's description says 80 by 24).
mkdir tiny
for case in "60 20 :" "80 25 stty rows 0 cols 0"; do
  set -- $case
  width=$1 height=$2
  shift 2
  rm -f tiny/out
  tmux -L "$socket" -f /dev/null new-session -d -s tiny -x "$width" -y "$height" \
    "cd '$work/tiny' && $* && TERM=vt100 '$kxedit' MISSING.CFG 2>err; echo \"exit code \$?\" >out; sleep 60" ||
    fail "tiny: tmux did not start"
  tries=0
  until [ -s tiny/out ] || [ "$tries" -gt 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  grep -qx "exit code 1" tiny/out 2>/dev/null || fail "tiny $case: $(cat tiny/out 2>/dev/null)"
  grep -q "columns and .* rows; the editor needs at least 80 by 25" tiny/err ||
    fail "tiny $case: no word that the terminal is too small: $(cat tiny/err)"
  ! screen tiny | grep -qF "Cannot find Config file!" || fail "tiny $case: loaded before the refusal"
  tmux -L "$socket" kill-session -t tiny 2>/dev/null
done
[ "$(ls tiny)" = "$(printf 'err\nout')" ] || fail "tiny: files were made: $(ls tiny)"

# --- The same keys under several terminals.
for term in xterm-256color screen-256color linux vt100; do
  mkdir "term-$term"
  start "t-$term" "$work/term-$term" TERM=$term --
  keys "t-$term" Down
  wait_for "t-$term" "Configuration FileName" || fail "TERM=$term: Down did not move"
  keys "t-$term" Home
  wait_for "t-$term" "field 1 of 34" || fail "TERM=$term: Home"
  keys "t-$term" Escape
  wait_for "t-$term" "exit code 0" || fail "TERM=$term: Esc did not save and leave"
done

# --- The keypad: left in numeric mode, and its application-mode keys (urxvt, mlterm with
# NumLock off) by meaning: never a digit in a field. NumLock-on digits still type.
for term in rxvt-unicode xterm-256color mlterm; do
  infocmp "$term" >/dev/null 2>&1 || {
    echo "TERM=$term: no terminal description here, its keypad check is skipped"
    continue
  }
  pad="pad-$term"
  mkdir "$pad"
  start "$pad" "$work/$pad" TERM=$term ESCDELAY=1000 --
  [ "$(flag "$pad" '#{keypad_flag}')" = 0 ] || fail "TERM=$term: the keypad is in application mode"
  raw "$pad" 1b 4f 72  # KP_Down
  wait_for "$pad" "field 2 of 34" || fail "TERM=$term: ESC O r is not Down"
  raw "$pad" 1b 4f 71  # KP_End: End, which does not move (mlterm's description calls it Home)
  raw "$pad" 1b 4f 75  # the centre key
  raw "$pad" 1b 4f 73  # KP_Next
  screen "$pad" | grep -qF "field 2 of 34" || fail "TERM=$term: KP_End, 5 or KP_Next moved"
  raw "$pad" 1b 4f 78  # KP_Up
  wait_for "$pad" "field 1 of 34" || fail "TERM=$term: ESC O x is not Up"
  raw "$pad" 1b 4f 72 1b 4f 72 1b 4f 77  # KP_Down twice, KP_Home
  wait_for "$pad" "field 1 of 34" || fail "TERM=$term: ESC O w is not Home"
  keys "$pad" Enter
  raw "$pad" 1b 4f 74 1b 4f 74  # KP_Left twice: two characters removed
  raw "$pad" 1b 4f 76           # KP_Right: one restored
  raw "$pad" 1b 4f 70 1b 4f 6e 1b 4f 75  # KP_Insert, KP_Delete, 5: nothing typed
  raw "$pad" 38                 # 8 with NumLock on
  tmux -L "$socket" send-keys -t "$pad" KP9  # tmux's own keypad key, numeric mode: 9
  sleep 0.3
  keys "$pad" Enter
  screen "$pad" | sed -n 4p | grep -q "This Control File  *. KXGAME.CF89  *.$" ||
    fail "TERM=$term: keypad keys typed into the field: $(screen "$pad" | sed -n 4p)"
  keys "$pad" Escape
  wait_for "$pad" "exit code 0" || fail "TERM=$term: Esc did not save"
  [ -f "$pad/KXGAME.CF89" ] || fail "TERM=$term: not saved under the name typed"
done

# --- The keypad and the cursor keys keep the modes the terminal had: set to application mode
# before the editor, they are set while it runs and after it, as tmux reports them.
for term in xterm-256color rxvt-unicode screen-256color; do
  infocmp "$term" >/dev/null 2>&1 || continue
  modes="modes-$term"
  mkdir "$modes"
  cp "$data/KXEDIT.IBM" "$data/KXEDIT.TXT" "$modes/"
  tmux -L "$socket" -f /dev/null new-session -d -s "$modes" -x 80 -y 25 \
    "cd '$work/$modes' && printf '\033=\033[?1h' && TERM=$term '$kxedit'; echo \"exit code \$?\"; sleep 60"
  wait_for "$modes" "This Control File" || fail "$modes: no field screen"
  [ "$(flag "$modes" '#{keypad_cursor_flag}#{keypad_flag}')" = 11 ] ||
    fail "TERM=$term: the editor reset the keypad or cursor-key mode"
  keys "$modes" Escape
  wait_for "$modes" "exit code 0" || fail "TERM=$term: Esc did not save and leave"
  [ "$(flag "$modes" '#{keypad_cursor_flag}#{keypad_flag}')" = 11 ] ||
    fail "TERM=$term: the keypad or cursor-key mode is not as before the editor"
done

# --- Ctrl-S is a key, not a stop of the output; flow control comes back afterwards.
mkdir flow
start flow "$work/flow" TERM=xterm-256color --
keys flow C-s
keys flow Down
wait_for flow "field 2 of 34" || fail "Ctrl-S froze the screen"
keys flow Escape
wait_for flow "exit code 0" || fail "flow: Esc did not save"
wait_file flow/modes.after
cmp -s flow/modes.before flow/modes.after || fail "flow: the terminal modes were not restored"

# --- Every way out restores the terminal: its normal screen, its modes, one line, 128 + N,
# and the file as it was.
for case in "QUIT 131 C-\\" "TERM 143 kill" "HUP 129 kill" "INT 130 C-c"; do
  set -- $case
  sig=$1 code=$2 how=$3
  dir="$work/sig-$sig"
  mkdir "$dir"
  cp keys/KXGAME.CFG "$dir/KXGAME.CFG"
  cp "$dir/KXGAME.CFG" "$dir/original"
  start "sig-$sig" "$dir" TERM=xterm-256color -- KXGAME.CFG
  keys "sig-$sig" Down
  keys "sig-$sig" Enter
  keys "sig-$sig" X
  keys "sig-$sig" Enter  # field 2 changed, not saved
  [ "$(flag "sig-$sig" '#{alternate_on}')" = 1 ] || fail "SIG$sig: the editor is not on the alternate screen"
  if [ "$how" = kill ]; then
    kill -"$sig" "$(cat "$dir/kxedit.pid")"
  else
    tmux -L "$socket" send-keys -t "sig-$sig" "$how"
  fi
  wait_for "sig-$sig" "exit code $code" || fail "SIG$sig: no exit code $code"
  screen "sig-$sig" | grep -qF "kxedit: stopped by SIG$sig (signal $((code - 128))); nothing was saved." ||
    fail "SIG$sig: no line that nothing was saved"
  [ "$(flag "sig-$sig" '#{alternate_on}')" = 0 ] || fail "SIG$sig: the alternate screen is still on"
  [ "$(flag "sig-$sig" '#{keypad_flag}')" = 0 ] || fail "SIG$sig: the keypad mode was changed"
  wait_file "$dir/modes.after"
  cmp -s "$dir/modes.before" "$dir/modes.after" || fail "SIG$sig: the terminal modes were not restored"
  cmp -s "$dir/KXGAME.CFG" "$dir/original" || fail "SIG$sig: the control file changed"
  [ -z "$(find "$dir" -name '*.kxnew*')" ] || fail "SIG$sig: a staging file was left"
done

# --- A fatal error (the help file gone while editing) leaves the full screen as a signal does.
mkdir fatal
start fatal "$work/fatal" TERM=xterm-256color --
rm fatal/KXEDIT.TXT
keys fatal Down
wait_for fatal "exit code 2" || fail "fatal: no exit code 2"
screen fatal | grep -q "^Runtime error 2: .*KXEDIT.TXT" || fail "fatal: no run-time error report"
screen fatal | grep -qx "kxedit: nothing was saved." || fail "fatal: no line that nothing was saved"
[ "$(flag fatal '#{alternate_on}')" = 0 ] || fail "fatal: the alternate screen is still on"
wait_file fatal/modes.after
cmp -s fatal/modes.before fatal/modes.after || fail "fatal: the terminal modes were not restored"
[ ! -e fatal/KXGAME.CFG ] || fail "fatal: a control file was saved"

# --- Terminals that cannot draw the screen: refused before anything is loaded or saved.
mkdir blind
for term in dumb no-such-terminal ""; do
  rm -f blind/out blind/err
  tmux -L "$socket" -f /dev/null new-session -d -s blind -x 80 -y 25 \
    "cd '$work/blind' && TERM='$term' '$kxedit' 2>err; echo \"exit code \$?\" >out; sleep 60" ||
    fail "blind: tmux did not start"
  tries=0
  until [ -s blind/out ] || [ "$tries" -gt 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  tmux -L "$socket" send-keys -t blind Escape Escape 2>/dev/null  # a blind Esc saves nothing
  sleep 0.3
  grep -qx "exit code 1" blind/out 2>/dev/null || fail "TERM='$term': $(cat blind/out 2>/dev/null)"
  grep -q "Set TERM to the terminal's type" blind/err || fail "TERM='$term': $(cat blind/err)"
  [ ! -e blind/KXGAME.CFG ] || fail "TERM='$term': a control file was saved"
  tmux -L "$socket" kill-session -t blind 2>/dev/null
done

# --- The data files beside the program without /proc, and every place named when they are
# nowhere.
mkdir -p bin lone noproc
cp "$kxedit" bin/kxedit && cp "$data/KXEDIT.IBM" "$data/KXEDIT.TXT" bin/
cp "$kxedit" lone/kxedit
tmux -L "$socket" -f /dev/null new-session -d -s lone -x 80 -y 25 \
  "cd '$work/noproc' && '$work/lone/kxedit' 2>err; echo \"exit code \$?\" >out; sleep 60"
tries=0
until [ -s noproc/out ] || [ "$tries" -gt 100 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
if [ -e /usr/local/share/kxkorvex/KXEDIT.IBM ] || [ -e /usr/share/kxkorvex/KXEDIT.IBM ]; then
  echo "the editor's files are installed here: the check of the places named is skipped"
else
  grep -qx "exit code 2" noproc/out || fail "no data files: $(cat noproc/out)"
  grep -q "^Runtime error 2" noproc/err || fail "no data files: no run-time error report"
  grep -q "KXEDIT.IBM was looked for in the current directory ($work/noproc), in $work/lone, in $work/lone/../share/kxkorvex and in /" noproc/err ||
    fail "no data files: the places looked are not named: $(cat noproc/err)"
fi
rm -f noproc/out noproc/err
tmux -L "$socket" kill-session -t lone 2>/dev/null
if grep -q __asan_init "$kxedit"; then
  echo "a sanitizer build needs /proc itself: the run without /proc is skipped"
elif ! unshare -m sh -c 'mount -t tmpfs none /proc' 2>/dev/null; then
  echo "no mount namespace can be made here (needs root): the run without /proc is skipped"
else
  for how in "'$work/bin/kxedit'" "PATH='$work/bin':\$PATH kxedit"; do
    tmux -L "$socket" -f /dev/null new-session -d -s noproc -x 80 -y 25 \
      "cd '$work/noproc' && unshare -m sh -c 'mount -t tmpfs none /proc && [ ! -e /proc/self ] && TERM=xterm-256color $how'; echo \"exit code \$?\"; sleep 60"
    wait_for noproc "This Control File" || fail "without /proc, $how: no field screen"
    keys noproc Escape
    wait_for noproc "exit code 0" || fail "without /proc, $how: Esc did not save"
    tmux -L "$socket" kill-session -t noproc 2>/dev/null
    rm -f noproc/KXGAME.CFG
  done
fi

[ "$failures" -eq 0 ] || { echo "kxedit terminal test: $failures failures"; exit 1; }
echo "kxedit terminal test passed"
