#!/bin/sh
# kxedit --print and --set as a script meets them, without a terminal: the printed lines set into
# a file made from the defaults give the same bytes, in any locale; a refused command prints one
# line, exits 1 and leaves the file byte for byte; the command line's errors are one line and the
# pointer to --help; output that cannot be written, a file of another length, a missing, read-only
# or linked file.
set -u
case $1 in
  /*) kxedit=$1 ;;
  *) kxedit=$(pwd)/$1 ;;
esac
case $2 in
  /*) source_cfg=$2 ;;
  *) source_cfg=$(pwd)/$2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Sets every line of file $1 into control file $2, each line one argument.
set_lines() {
  tr '\n' '\0' <"$1" | xargs -0 sh -c '"$0" --set "$@" "'"$2"'"' "$kxedit"
}

# Runs kxedit with the arguments; expects exit code $1 (first argument) and exactly the text $2
# on standard error, and nothing on standard output.
expect() {
  code=$1 text=$2
  shift 2
  "$kxedit" "$@" </dev/null >out 2>err
  got=$?
  [ "$got" -eq "$code" ] || fail "kxedit $*: exit $got, not $code"
  [ "$(cat err)" = "$text" ] || fail "kxedit $*: standard error is: $(cat err)"
  [ ! -s out ] || fail "kxedit $*: printed on standard output: $(cat out)"
}

hint="Try 'kxedit --help' for more information."

# --- The command line.
cp "$source_cfg" A.CFG
expect 1 "No Config file specified!
$hint" --print
expect 1 "No Config file specified!
$hint" --set
expect 1 "kxedit: one control file is taken, and 'B.CFG' is one more: kxedit [OPTION]... CONTROL_FILE
$hint" --print A.CFG B.CFG
expect 1 "kxedit: --print and --set do not go together
$hint" --print --set TurnsLow=5 A.CFG
expect 1 "kxedit: --create goes with --set only
$hint" --print --create A.CFG
expect 1 "kxedit: option '--print' takes no value
$hint" --print=A.CFG
expect 1 "kxedit: unknown option '-x' in '-hx'
$hint" -hx A.CFG
expect 1 "kxedit: 'TurnsLow=5' is a field, and the control file is missing: kxedit --set NAME=VALUE... CONTROL_FILE
$hint" --set A.CFG TurnsLow=5
cmp -s A.CFG "$source_cfg" || fail "a refused command line changed the file"

# --- Round trip: the lines of a file set into one made from the defaults give its bytes.
"$kxedit" --set TurnsLow=1 BbsPath=/srv/bbs/ "SysopLogName=ÜBER LOG" PhotonOn=on \
  TurnsHigh=0999 A.CFG 2>err || fail "--set failed: $(cat err)"
# The folder and the log are not there, and --set says so as the editor does, storing them.
[ "$(grep -c '^kxedit: Not found: .*Stored as given\.$' err)" -eq 2 ] &&
  [ "$(wc -l <err)" -eq 2 ] || fail "--set said: $(cat err)"
[ "$(wc -c <A.CFG)" -eq 430 ] || fail "--set left $(wc -c <A.CFG) bytes"
LANG=C LC_ALL=C "$kxedit" --print A.CFG >lines.c || fail "--print failed under LANG=C"
LANG=C.UTF-8 LC_ALL=C.UTF-8 "$kxedit" --print A.CFG >lines || fail "--print failed"
cmp -s lines lines.c || fail "--print depends on the locale"
# A terminal whose locale is not UTF-8 gets ASCII look-alikes: the bytes of a UTF-8 glyph
# would act as controls there.
if command -v script >/dev/null; then
  LC_ALL=C script -qec "'$kxedit' --print A.CFG" /dev/null >tty.c
  grep -q 'SysopLogName=UBER LOG' tty.c || fail "a C-locale terminal gets: $(grep Sysop tty.c)"
  ! LC_ALL=C grep -q '[^ -~[:cntrl:]]' tty.c || fail "a C-locale terminal gets bytes beyond ASCII"
  LC_ALL=C.UTF-8 script -qec "'$kxedit' --print A.CFG" /dev/null >tty.utf8
  grep -q 'SysopLogName=ÜBER LOG' tty.utf8 || fail "a UTF-8 terminal gets: $(grep Sysop tty.utf8)"
  rm -f tty.c tty.utf8
fi
[ "$(wc -l <lines)" -eq 35 ] || fail "--print wrote $(wc -l <lines) lines"
grep -qx 'SysopLogName=ÜBER LOG' lines || fail "the sysop log is shown as $(grep SysopLog lines)"
grep -qx 'TurnsHigh=999' lines || fail "TurnsHigh is shown as $(grep TurnsHigh lines)"
expect 1 "kxedit: B.CFG is not there; nothing was made (--create makes it from the defaults)." \
  --set TurnsLow=5 B.CFG
[ ! -e B.CFG ] || fail "--set made B.CFG without --create"
"$kxedit" --set --create NavHazOn=off B.CFG 2>err || fail "--set --create failed: $(cat err)"
[ "$(cat err)" = "kxedit: made B.CFG from the defaults." ] || fail "--create said: $(cat err)"
set_lines lines B.CFG 2>err || fail "the printed lines were refused: $(cat err)"
cmp -s A.CFG B.CFG || fail "the printed lines set into the defaults give other bytes"

# --- A refusal: one line, exit 1, the file byte for byte and not rewritten.
cp -p A.CFG before
ls -i A.CFG >inode
expect 1 "kxedit: TurnsLow takes a number from 1 to 5000, not '0'; nothing was changed." \
  --set SectorCount=200 TurnsLow=0 A.CFG
expect 1 "kxedit: no field is named 'Turns' (kxedit --print shows the fields); nothing was changed." \
  --set Turns=5 A.CFG
cmp -s A.CFG before || fail "a refused --set changed the file"
ls -i A.CFG | cmp -s - inode || fail "a refused --set replaced the file"
files=$(ls -A | LC_ALL=C sort | tr '\n' ' ')
[ "$files" = "A.CFG B.CFG before err inode lines lines.c out " ] ||
  fail "something was left behind: $files"

# --- Output that cannot be written; a file of another length.
"$kxedit" --print A.CFG >/dev/full 2>err
[ $? -eq 1 ] || fail "--print to a full disk did not exit 1"
grep -q "kxedit: cannot write the output" err || fail "--print to a full disk said: $(cat err)"
head -c 9100 /dev/zero >SECTORS.DAT
expect 1 "kxedit: SECTORS.DAT holds more than 430 bytes, and a control file holds 430; nothing was printed (is it another file?)." \
  --print SECTORS.DAT
"$kxedit" --set TurnsLow=5 SECTORS.DAT 2>err
[ $? -eq 1 ] || fail "--set of a sector file did not exit 1"
[ "$(wc -c <SECTORS.DAT)" -eq 9100 ] || fail "--set changed a sector file"

# --- A read-only file is refused with its DOS error; a link is followed and stays a link.
chmod 444 before
"$kxedit" --set TurnsLow=5 before 2>err
[ $? -eq 5 ] || fail "--set of a read-only file did not exit 5"
grep -q "^Runtime error 5: " err || fail "a read-only file is reported as: $(cat err)"
cmp -s A.CFG before || fail "--set changed a read-only file"
mkdir real && cp A.CFG real/LINKED.CFG && ln -s real/LINKED.CFG LINK.CFG
"$kxedit" --set TurnsLow=77 LINK.CFG 2>err || fail "--set through a link failed: $(cat err)"
[ -L LINK.CFG ] || fail "--set replaced the link"
"$kxedit" --print real/LINKED.CFG | grep -qx 'TurnsLow=77' || fail "the linked file is unchanged"

[ "$failures" -eq 0 ] || exit 1
echo "kxedit --print and --set: all checks passed"
