#!/bin/sh
# Fault injection and kills for the editor's load and save, through tmux: kxedit runs under the
# fault shim on a copy of a control file, the number of sectors is changed to 4321 and the
# editor is left with Esc. First an undisturbed run counts the file calls; then each open, read,
# write, fsync and rename fails in turn (ENOSPC, EIO, EACCES) and the run is killed after each
# change it makes. A failed load must stop the editor with "Runtime error N" and exit code N; a
# failed save must show the error and keep the edits, and the next Esc must save them. After
# each, the control file must be its old content or a whole new one, with no staging file left.
# Usage: kxedit_fault_test.sh KXEDIT SHIM CONTROL_FILE. Exits 77 (skipped) without tmux or shim.
set -u
abs() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
kxedit=$(abs "$1")
shim=${2:-}
[ -z "$shim" ] || shim=$(abs "$shim")
sample=$(abs "$3")
command -v tmux >/dev/null 2>&1 || { echo "tmux not installed: skipped"; exit 77; }
[ -n "$shim" ] || { echo "no fault shim in this build (sanitizers): skipped"; exit 77; }

work=$(mktemp -d)
socket="kxedit-fault-$$"
cleanup() { tmux -L "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT
failures=0
cases=0

# Waits until the pane of session $1 shows one of the texts $2, $3 or $4; returns 1 on time-out.
wait_for() {
  tries=0
  until tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null | grep -qF -e "$2" -e "$3" -e "${4:-$3}"; do
    tries=$((tries + 1))
    [ "$tries" -gt 200 ] && return 1
    sleep 0.05
  done
}

# run_editor NAME [VAR=VALUE...]: runs one case in $work/NAME; sets $pane and $code.
run_editor() {
  name=$1
  shift
  dir="$work/$name"
  mkdir -p "$dir"
  cp "$sample" "$dir/KXGAME.CFG"
  tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 80 -y 25 \
    "cd '$dir' && env LD_PRELOAD='$shim' KX_SHIM_ROOT='$dir' $* '$kxedit' KXGAME.CFG; echo \"exit code \$?\"; sleep 60"
  if wait_for "$name" "This Control File" "exit code"; then
    if ! tmux -L "$socket" capture-pane -p -t "$name" | grep -qF "exit code"; then
      tmux -L "$socket" send-keys -t "$name" Down Down Down Down Down Down Down Down Enter
      sleep 0.1
      tmux -L "$socket" send-keys -t "$name" BSpace BSpace BSpace BSpace BSpace BSpace 4 3 2 1 Enter
      sleep 0.2
      tmux -L "$socket" send-keys -t "$name" Escape
      wait_for "$name" "exit code" "could not be saved" "Press Esc again"
      # Started from the defaults (the load failed), the editor asks before it replaces the
      # file it could not load.
      if tmux -L "$socket" capture-pane -p -t "$name" | grep -qF "Press Esc again"; then
        tmux -L "$socket" send-keys -t "$name" Escape
      fi
      wait_for "$name" "exit code" "could not be saved"
    fi
  fi
  saved_pane=""
  if tmux -L "$socket" capture-pane -p -t "$name" | grep -qF "could not be saved"; then
    # A failed save: the file as the failure left it, then the second Esc.
    saved_pane=$(tmux -L "$socket" capture-pane -p -t "$name")
    cp "$dir/KXGAME.CFG" "$dir.after-failure" 2>/dev/null
    find "$dir" -name '*.kxnew*' > "$dir.staging"
    tmux -L "$socket" send-keys -t "$name" Escape
    wait_for "$name" "exit code" "exit code"
  fi
  pane=$(tmux -L "$socket" capture-pane -p -t "$name")
  code=$(echo "$pane" | sed -n 's/^exit code //p')
  tmux -L "$socket" kill-session -t "$name" >/dev/null 2>&1
}

problem() {
  echo "FAIL $1: $2"
  echo "$pane" | grep -v '^ *$' | tail -5
  failures=$((failures + 1))
}

# Checks the control file of the case: old, or whole with the edit (with "defaults", any whole
# file: the editor found none it could open and saved its defaults); with "staging", that no
# staging file is left.
check_file() {
  file="$work/$1/KXGAME.CFG"
  [ -f "$file" ] || { problem "$1" "control file missing"; return; }
  if ! cmp -s "$file" "$sample"; then
    [ "$(wc -c < "$file")" -eq 430 ] || problem "$1" "control file of $(wc -c < "$file") bytes"
    [ "${3:-}" = defaults ] || cmp -s "$file" "$new" ||
      problem "$1" "control file neither old nor the saved one"
  fi
  [ "${2:-}" = staging ] || return
  left=$(find "$work/$1" -name '*.kxnew*')
  [ -z "$left" ] || problem "$1" "staging file left: $left"
}

run_editor reference KX_SHIM_TRACE="$work/reference.trace"
[ "$code" = 0 ] || { problem reference "the undisturbed run failed (exit $code)"; exit 1; }
new="$work/new.cfg"
cp "$work/reference/KXGAME.CFG" "$new"
[ "$(od -A n -t u2 -j 358 -N 2 "$new" | tr -d ' ')" = 4321 ] || { problem reference "no edit saved"; exit 1; }
count() { grep -c "^$1 $2 " "$work/reference.trace"; }

for op in open read write fsync rename; do
  case $op in write | rename) kind='+' ;; *) kind='-' ;; esac
  calls=$(count "$kind" $op)
  [ "$calls" -gt 0 ] || problem reference "no $op call"
  k=1
  while [ "$k" -le "$calls" ]; do
    for errno in 28 5 13; do
      name="$op$k-$errno"
      cases=$((cases + 1))
      run_editor "$name" KX_SHIM_FAIL_OP=$op KX_SHIM_FAIL_AT=$k KX_SHIM_FAIL_ERRNO=$errno \
        KX_SHIM_TRACE="$work/$name.trace"
      failed=$(sed -n 's/^! [a-z]* //p' "$work/$name.trace" 2>/dev/null)
      case $errno in 28) want=101 ;; 13) want=5 ;; *) [ $op = read ] && want=100 || want=101 ;; esac
      if [ -n "$saved_pane" ]; then
        # The save failed and said why; the second Esc saved the edits.
        echo "$saved_pane" | grep -q "Runtime error $want: .*$(basename "$failed")" ||
          problem "$name" "the failed save named no error $want of $failed"
        # (A failed flush of the directory comes after the rename: the file is then the new one.)
        cmp -s "$work/$name.after-failure" "$sample" || cmp -s "$work/$name.after-failure" "$new" ||
          problem "$name" "the failed save left a control file neither old nor new"
        [ ! -s "$work/$name.staging" ] || problem "$name" "the failed save left a staging file"
        [ "$code" = 0 ] && cmp -s "$work/$name/KXGAME.CFG" "$new" ||
          problem "$name" "the second Esc did not save (exit $code)"
      elif [ "$code" = 0 ]; then
        # The probe of the load finds no file it can open: the defaults are shown and saved.
        [ $op = open ] && [ "$k" = 1 ] || problem "$name" "exit 0 after a failed $op of $failed"
        echo "$pane" | grep -qF "Cannot find Config file!" || problem "$name" "no notice"
        check_file "$name" staging defaults
        continue
      elif [ "$code" != "$want" ]; then
        # A failed load stops the editor before the field screen, with the error's number.
        # (A failed read of the load went unnoticed: the defaults shown were saved over the file.)
        problem "$name" "exit $code instead of $want"
      elif ! echo "$pane" | grep -q "Runtime error $want: .*$(basename "$failed")"; then
        problem "$name" "no report naming $failed"
      fi
      check_file "$name" staging
    done
    k=$((k + 1))
  done
done

changes=$(count '+' '[a-z]*')
k=1
while [ "$k" -le "$changes" ]; do
  cases=$((cases + 1))
  run_editor "kill$k" KX_SHIM_KILL_AFTER=$k
  echo "$pane" | grep -q "exit code 137" || problem "kill$k" "not killed (exit $code)"
  check_file "kill$k"  # a killed save may leave its staging file; the next save reuses it
  k=$((k + 1))
done

echo "kxedit fault test: $cases cases ($(count - open) opens, $(count - read) reads, $(count + write) writes, $(count - fsync) fsyncs, $(count + rename) renames, $changes kill points)"
[ "$failures" -eq 0 ] || { echo "kxedit fault test: $failures failures"; exit 1; }
echo "kxedit fault test passed"
