#!/bin/sh
# Times a full maintenance run on a 5000-sector universe (worm hole, black hole, PermaWarps with
# 100 rewarps, every randomiser), with its backup and without (--no-backup), and compares both
# with the floor: the sector file written three times, each time flushed with fsync, which is
# the least a run that keeps a backup and rewrites the file crash-safely can cost. It also
# gives the time it takes merely to copy the sector file as often as the run reads and writes
# it, unflushed and flushed. The runs and the floor take turns, round by round, so that the
# load of the machine falls on all of them alike.
#
# Then it runs kxkorvex once with its backup and once without, on fresh copies of the same
# tree, under strace, and prints what each run called: fsync, fdatasync, sync_file_range (the
# page write-outs), the flushes these add up to, and the renames (rename, renameat,
# renameat2). Without strace it says so and prints no counts.
#
#   bench/perma_warps.sh [BUILD_DIR] [RUNS] [WORK_DIR] [EARLIER_BUILD_DIR]
#
# BUILD_DIR defaults to build/default (build it first), RUNS to 11, WORK_DIR to a new temporary
# directory (give one on the disk the game lives on for figures that include its flushes).
# With EARLIER_BUILD_DIR (the build of an earlier version), its run with its backup takes its
# turn beside the others, for a comparison side by side.
set -eu

build=${1:-build/default}
runs=${2:-11}
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/kxbench.XXXXXX")}
earlier=${4:+$(realpath "$4/run/kxkorvex")}
sectors=5000
rewarps=100
# Whole copies of the sector file that a run makes: the worm hole and the black hole each copy
# it to SECTTEMP.D8A and then write the new records from there, the warp map load copies it
# into the working copy and the save writes it back from there (on staged files in memory; the
# commit writes the new file, the backup's copy and the two scratch copies).
passes=6
# The floor: the sector file written this many times, each flushed.
floor_writes=3

korvex=$(realpath "$build/run/kxkorvex")
bench=$(realpath "$build/bench/kxbench")
mkdir -p "$work/base" "$work/bbs"
"$bench" universe "$work/base" "$sectors" "$rewarps"
# A tree as it lies at night: the backup folder already holds its seven generations, so each
# run makes one and prunes one. The earlier build gets one of its own making.
seed() {
  rm -rf "$2" && cp -r "$work/base" "$2"
  i=0
  while [ "$i" -lt 7 ]; do
    (cd "$2" && "$1" KORVEX.CFG >/dev/null)
    i=$((i + 1))
  done
}
seed "$korvex" "$work/seed"
[ -z "$earlier" ] || seed "$earlier" "$work/seed-old"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { sort -n | head -1; }
ms() { printf %.2f "$(echo "$1 * 1000" | bc -l)"; }
ratio() { printf "%.${3:-2}f" "$(echo "$1 / $2" | bc -l)"; }

time_run() { (cd "$work/bbs" && "$bench" time "$korvex" KORVEX.CFG >>"$work/run.times"); }
time_bare() {
  (cd "$work/bare" && "$bench" time "$korvex" --no-backup KORVEX.CFG >>"$work/nobackup.times")
}
time_earlier() {
  [ -z "$earlier" ] || (cd "$work/old" && "$bench" time "$earlier" KORVEX.CFG >>"$work/earlier.times")
}
time_floor() {
  (cd "$work/floor" && "$bench" time "$bench" copy HVSTWSEC.D8A "$floor_writes" sync \
     >>"$work/floor3.times")
}

: >"$work/run.times"
: >"$work/earlier.times"
: >"$work/nobackup.times"
: >"$work/floor3.times"
: >"$work/floor.times"
: >"$work/synced.times"
i=0
while [ "$i" -lt "$runs" ]; do
  # Every tree flushed first, as the game's files are long since at night: a run then pays for
  # its own flushes only. The floor writes beside a copy of the sector file of its own.
  rm -rf "$work/bbs" "$work/bare" "$work/floor" "$work/old"
  cp -r "$work/seed" "$work/bbs" && cp -r "$work/seed" "$work/bare"
  [ -z "$earlier" ] || cp -r "$work/seed-old" "$work/old"
  mkdir "$work/floor" && cp "$work/seed/HVSTWSEC.D8A" "$work/floor/"
  sync
  # The run, the same run without its backup and the floor side by side, each first in turn.
  case $((i % 3)) in
    0) time_run && time_bare && time_floor && time_earlier ;;
    1) time_bare && time_floor && time_earlier && time_run ;;
    *) time_floor && time_earlier && time_run && time_bare ;;
  esac
  (cd "$work/bbs" && "$bench" time "$bench" copy HVSTWSEC.D8A "$passes" >>"$work/floor.times")
  (cd "$work/bbs" && "$bench" time "$bench" copy HVSTWSEC.D8A "$passes" sync \
     >>"$work/synced.times")
  i=$((i + 1))
done

# The last run must have gone through: its sysop log ends with the end line.
grep -q 'Korvex Done' "$work/bbs/DATA/SYSOP.LOG" || { echo "the run failed" >&2; exit 1; }

run_time=$(cut -d' ' -f1 "$work/run.times" | median)
bare_time=$(cut -d' ' -f1 "$work/nobackup.times" | median)
run_best=$(cut -d' ' -f1 "$work/run.times" | best)
bare_best=$(cut -d' ' -f1 "$work/nobackup.times" | best)
run_rss=$(cut -d' ' -f2 "$work/run.times" | median)
max_rss=$(cut -d' ' -f2 "$work/run.times" | sort -n | tail -1)
floor3=$(cut -d' ' -f1 "$work/floor3.times" | median)
floor3_best=$(cut -d' ' -f1 "$work/floor3.times" | best)
floor=$(cut -d' ' -f1 "$work/floor.times" | median)
synced=$(cut -d' ' -f1 "$work/synced.times" | median)
size=$(wc -c <"$work/seed/HVSTWSEC.D8A")

echo "universe:               $sectors sectors, $size bytes, $rewarps rewarps, $runs runs in $work"
echo "kxkorvex run:           median $(ms "$run_time") ms," \
     "peak resident median $run_rss KiB, max $max_rss KiB"
echo "without backup:         median $(ms "$bare_time") ms" \
     "(with / without: $(ratio "$run_time" "$bare_time" 3))"
echo "best of $runs:             with backup $(ms "$run_best") ms, without $(ms "$bare_best") ms" \
     "(with / without: $(ratio "$run_best" "$bare_best" 3))"
echo "floor ($floor_writes writes, fsync): median $(ms "$floor3") ms, best $(ms "$floor3_best") ms"
echo "run / floor:            with backup $(ratio "$run_time" "$floor3")," \
     "without $(ratio "$bare_time" "$floor3")" \
     "(best of $runs: $(ratio "$run_best" "$floor3_best"), $(ratio "$bare_best" "$floor3_best"))"
if [ -n "$earlier" ]; then
  earlier_time=$(cut -d' ' -f1 "$work/earlier.times" | median)
  earlier_rss=$(cut -d' ' -f2 "$work/earlier.times" | median)
  echo "earlier build's run:    median $(ms "$earlier_time") ms, peak resident median" \
       "$earlier_rss KiB (this / earlier: $(ratio "$run_time" "$earlier_time" 3))"
fi
echo "$passes copies:               median $(ms "$floor") ms (each flushed: $(ms "$synced") ms)"
echo "ratio run / copies:     $(ratio "$run_time" "$floor")" \
     "(against the flushed copies: $(ratio "$run_time" "$synced"))"

# What one run calls, counted on fresh copies of the tree; strace slows the run down, so these
# runs are not among the timed ones.
if ! command -v strace >/dev/null 2>&1; then
  echo "strace not found, no counts"
  exit 0
fi
calls='/^(fsync|fdatasync|sync_file_range2?|rename|renameat2?)$'
# Prints the calls of one run in DIR, made with the options given after DIR.
count() {
  dir=$1
  shift
  rm -rf "$dir" && cp -r "$work/seed" "$dir" && sync
  if ! (cd "$dir" && strace -f -qq -o "$work/strace.out" -e trace="$calls" \
          "$korvex" "$@" KORVEX.CFG >/dev/null 2>"$work/strace.err"); then
    echo "the run under strace failed, no counts: $(head -1 "$work/strace.err")"
    return
  fi
  grep -q 'Korvex Done' "$dir/DATA/SYSOP.LOG" || { echo "the run under strace failed, no counts"; return; }
  # A line per call, "PID name(...": a call another thread interrupted goes on in a line
  # "PID <... name resumed>", which is not counted again.
  awk '{ sub(/^[0-9]+ +/, "") }
       /^[a-z_0-9]+\(/ { sub(/\(.*/, ""); sub(/sync_file_range2/, "sync_file_range"); n[$0]++ }
       END {
         printf "flushes %d (fsync %d, fdatasync %d, sync_file_range page write-outs %d),",
           n["fsync"] + n["fdatasync"] + n["sync_file_range"],
           n["fsync"], n["fdatasync"], n["sync_file_range"]
         printf " renames %d (rename %d, renameat %d, renameat2 %d)\n",
           n["rename"] + n["renameat"] + n["renameat2"], n["rename"], n["renameat"], n["renameat2"]
       }' "$work/strace.out"
}
echo "calls with backup:      $(count "$work/count-bbs")"
echo "calls without backup:   $(count "$work/count-bare" --no-backup)"
