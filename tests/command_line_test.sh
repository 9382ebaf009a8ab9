#!/usr/bin/env bash
# The command lines of kxkorvex and kxcheck as a sysop uses them: --help and --version from an
# empty directory touch no file; an unknown option, a missing value, a second control file and
# contradicting options are refused with one line and a pointer to --help on standard error;
# short options combine; a quiet run prints nothing yet leaves the same files as a run without
# --quiet.
# Usage: command_line_test.sh KXKORVEX KXCHECK KXSAMPLE
set -euo pipefail
korvex=$(realpath "$1")
check=$(realpath "$2")
sample=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Runs "$@" in $work/empty and keeps its exit code, standard output and standard error.
run_empty() {
  rm -rf "$work/empty" && mkdir "$work/empty"
  set +e
  (cd "$work/empty" && "$@" >"$work/out" 2>"$work/err")
  code=$?
  set -e
  [ -z "$(ls -A "$work/empty")" ] || fail "$* left files behind: $(ls -A "$work/empty")"
}

for program in "$korvex" "$check"; do
  name=$(basename "$program")
  for help in --help -h; do
    run_empty "$program" "$help"
    [ "$code" -eq 0 ] || fail "$name $help exits with $code"
    head -n 1 "$work/out" | grep -q "^Usage: $name " || fail "$name $help shows no usage"
    [ ! -s "$work/err" ] || fail "$name $help writes to standard error"
  done
  run_empty "$program" --version
  [ "$code" -eq 0 ] || fail "$name --version exits with $code"
  grep -qx "$name [0-9][0-9.]*" "$work/out" || fail "$name --version shows $(cat "$work/out")"
  hint="Try '$name --help' for more information."
  # Each refusal: the arguments, then what its one line names.
  while IFS='|' read -r arguments names; do
    # shellcheck disable=SC2086 # the arguments are words
    run_empty "$program" $arguments
    [ "$code" -eq 1 ] || fail "$name $arguments exits with $code"
    [ ! -s "$work/out" ] || fail "$name $arguments writes to standard output"
    [ "$(wc -l <"$work/err")" -eq 2 ] || fail "$name $arguments: not two lines: $(cat "$work/err")"
    head -n 1 "$work/err" | grep -qF "$name: " || fail "$name $arguments: $(head -n 1 "$work/err")"
    head -n 1 "$work/err" | grep -qF -- "$names" ||
      fail "$name $arguments does not name $names: $(head -n 1 "$work/err")"
    [ "$(tail -n 1 "$work/err")" = "$hint" ] || fail "$name $arguments: no hint: $(cat "$work/err")"
  done <<EOF
--bogus KXGAME.CFG|'--bogus'
-x KXGAME.CFG|'-x'
-hx KXGAME.CFG|'-x' in '-hx'
--help=1 KXGAME.CFG|'--help' takes no value
KXGAME.CFG extra|'extra' is one more
EOF
  # No control file: the system's own words on standard output, the hint on standard error.
  run_empty "$program"
  [ "$code" -eq 1 ] || fail "$name without a parameter exits with $code"
  grep -qx 'No Config file specified!' "$work/out" "$work/err" ||
    fail "$name without a parameter: $(cat "$work/out" "$work/err")"
  [ "$(tail -n 1 "$work/err")" = "$hint" ] || fail "$name without a parameter gives no hint"
  # --help on a full standard output is a failure, not a silent success.
  if [ -w /dev/full ]; then
    run_empty "$program" --help
    set +e
    "$program" --help >/dev/full 2>/dev/null
    [ $? -eq 1 ] || fail "$name --help >/dev/full does not exit with 1"
    set -e
  fi
done

# Two equal trees without the holes, whose draws are seeded from the clock: one run with
# --quiet, one without, must leave the same bytes.
for tree in loud quiet; do
  "$sample" "$work/$tree" >/dev/null
  for offset in 301 322; do
    printf '\0' | dd of="$work/$tree/BBSV6/KXGAME.CFG" bs=1 seek=$offset conv=notrunc status=none
  done
done
(cd "$work/loud/BBSV6" && "$korvex" KXGAME.CFG >"$work/loud.out") || fail "the run failed"
[ -s "$work/loud.out" ] || fail "a run without --quiet prints nothing"
(cd "$work/quiet/BBSV6" && "$korvex" --quiet KXGAME.CFG >"$work/quiet.out") ||
  fail "the quiet run failed"
[ ! -s "$work/quiet.out" ] || fail "a good quiet run prints: $(head -n 3 "$work/quiet.out")"
# The backups are named by the second each run started in.
diff -r -x KXBACKUP "$work/loud" "$work/quiet" >/dev/null ||
  fail "--quiet changes the files the run leaves"
grep -q 'Korvex Done' "$work/quiet/BBSV6/HVSTWDAT/ZIZAR.LOG" || fail "no end line in the log"

# kxkorvex's own refusals: a value missing, --no-backup against --keep-backups.
while IFS='|' read -r arguments names; do
  # shellcheck disable=SC2086 # the arguments are words
  run_empty "$korvex" $arguments
  [ "$code" -eq 1 ] || fail "kxkorvex $arguments exits with $code"
  head -n 1 "$work/err" | grep -qF -- "$names" || fail "kxkorvex $arguments: $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" -eq 2 ] || fail "kxkorvex $arguments: $(cat "$work/err")"
done <<EOF
KXGAME.CFG --keep-backups|option '--keep-backups' needs a value (N)
--keep-backups=x KXGAME.CFG|not 'x'
--no-backup --keep-backups 3 KXGAME.CFG|--no-backup and --keep-backups do not go together
--keep-backups=2 --no-backup KXGAME.CFG|--no-backup and --keep-backups do not go together
EOF

# Combined short options: -qn is a quiet dry run, which changes nothing.
before=$(cd "$work/quiet/BBSV6" && find . -type f -exec md5sum {} + | sort)
(cd "$work/quiet/BBSV6" && "$korvex" -qn KXGAME.CFG >"$work/dry.out" 2>&1) ||
  fail "kxkorvex -qn: $(cat "$work/dry.out")"
grep -q '^Dry run: ' "$work/dry.out" || fail "kxkorvex -qn is no dry run: $(head -n 3 "$work/dry.out")"
[ "$(cd "$work/quiet/BBSV6" && find . -type f -exec md5sum {} + | sort)" = "$before" ] ||
  fail "kxkorvex -qn changed the tree"

# A quiet run that stops with a message of its own still shows it.
set +e
(cd "$work/quiet/BBSV6" && "$korvex" -q NOSUCH.CFG >"$work/quiet.out" 2>&1)
code=$?
set -e
[ "$code" -eq 1 ] || fail "a quiet run without its control file exits with $code"
grep -q 'Cannot find Config file!' "$work/quiet.out" || fail "a quiet refusal shows nothing"
# A randomiser skipped for its limits in the wrong order: the quiet run printed nothing and the
# bulletin marked it on, night after night. The warning shows, and the bulletin marks it off.
bulletin_turns_mark() {
  lines=$(wc -l <"$work/quiet/BBSV6/KXKORVEX.IBM")
  tail -n "$lines" "$work/quiet/BBSV6/HVSTWDAT/HVSTWUSR.LOG" | sed -n 7p | cut -b 61 | head -c 1 | od -An -tx1 |
    tr -d ' '
}
[ "$(bulletin_turns_mark)" = fb ] || fail "the turns randomiser was not marked on before"
# Turns: Lower Limit 1300, Turns: Higher Limit 1000.
printf '\024\005\350\003' | dd of="$work/quiet/BBSV6/KXGAME.CFG" bs=1 seek=328 conv=notrunc status=none
(cd "$work/quiet/BBSV6" && "$korvex" --quiet KXGAME.CFG >"$work/quiet.out" 2>&1) ||
  fail "the quiet run with reversed limits failed: $(cat "$work/quiet.out")"
grep -q 'Turn Randomizer skipped: Turns: Higher Limit 1000 is below Turns: Lower Limit 1300' \
  "$work/quiet.out" || fail "a quiet run hides the skipped randomiser: $(cat "$work/quiet.out")"
[ "$(bulletin_turns_mark)" = 20 ] || fail "the bulletin marks a skipped randomiser on"
echo "command lines: ok"
