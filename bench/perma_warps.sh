#!/bin/sh
# Times a full maintenance run on a 5000-sector universe (worm hole, black hole, PermaWarps with
# 100 rewarps, every randomiser) and compares it with the time it takes merely to copy the
# sector file as often as the run reads and writes it, and with the same run without its backup.
#
#   bench/perma_warps.sh [BUILD_DIR] [RUNS] [WORK_DIR]
#
# BUILD_DIR defaults to build/default (build it first), RUNS to 11, WORK_DIR to a new temporary
# directory (give one on the disk the game lives on for figures that include its flushes).
set -eu

build=${1:-build/default}
runs=${2:-11}
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/kxbench.XXXXXX")}
sectors=5000
rewarps=100
# Whole copies of the sector file that a run makes: the worm hole and the black hole each copy
# it to SECTTEMP.D8A and then write the new records from there, the warp map load copies it
# into the working copy and the save writes it back from there.
passes=6

korvex=$(realpath "$build/run/kxkorvex")
bench=$(realpath "$build/bench/kxbench")
mkdir -p "$work/seed" "$work/bbs"
"$bench" universe "$work/seed" "$sectors" "$rewarps"
# A tree as it lies at night: the backup folder already holds its seven generations, so each
# run makes one and prunes one.
i=0
while [ "$i" -lt 7 ]; do
  (cd "$work/seed" && "$korvex" KORVEX.CFG >/dev/null)
  i=$((i + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/run.times"
: >"$work/nobackup.times"
: >"$work/floor.times"
: >"$work/synced.times"
i=0
while [ "$i" -lt "$runs" ]; do
  # Both trees flushed first, as the game's files are long since at night: a run then pays for
  # its own flushes only.
  rm -rf "$work/bbs" "$work/bare" && cp -r "$work/seed" "$work/bbs" && cp -r "$work/seed" "$work/bare"
  sync
  # The same run without its backup, side by side, each first on every other round.
  if [ $((i % 2)) -eq 0 ]; then
    (cd "$work/bbs" && "$bench" time "$korvex" KORVEX.CFG >>"$work/run.times")
    (cd "$work/bare" && "$bench" time "$korvex" --no-backup KORVEX.CFG >>"$work/nobackup.times")
  else
    (cd "$work/bare" && "$bench" time "$korvex" --no-backup KORVEX.CFG >>"$work/nobackup.times")
    (cd "$work/bbs" && "$bench" time "$korvex" KORVEX.CFG >>"$work/run.times")
  fi
  (cd "$work/bbs" && "$bench" time "$bench" copy HVSTWSEC.D8A "$passes" >>"$work/floor.times")
  (cd "$work/bbs" && "$bench" time "$bench" copy HVSTWSEC.D8A "$passes" sync \
     >>"$work/synced.times")
  i=$((i + 1))
done

# The last run must have gone through: its sysop log ends with the end line.
grep -q 'Korvex Done' "$work/bbs/DATA/SYSOP.LOG" || { echo "the run failed" >&2; exit 1; }

run_time=$(cut -d' ' -f1 "$work/run.times" | median)
bare_time=$(cut -d' ' -f1 "$work/nobackup.times" | median)
run_best=$(cut -d' ' -f1 "$work/run.times" | sort -n | head -1)
bare_best=$(cut -d' ' -f1 "$work/nobackup.times" | sort -n | head -1)
run_rss=$(cut -d' ' -f2 "$work/run.times" | median)
max_rss=$(cut -d' ' -f2 "$work/run.times" | sort -n | tail -1)
floor=$(cut -d' ' -f1 "$work/floor.times" | median)
synced=$(cut -d' ' -f1 "$work/synced.times" | median)
size=$(wc -c <"$work/seed/HVSTWSEC.D8A")

echo "universe:               $sectors sectors, $size bytes, $rewarps rewarps, $runs runs in $work"
echo "kxkorvex run:           median $(printf %.2f "$(echo "$run_time * 1000" | bc -l)") ms," \
     "peak resident median $run_rss KiB, max $max_rss KiB"
echo "without backup:         median $(printf %.2f "$(echo "$bare_time * 1000" | bc -l)") ms" \
     "(with / without: $(printf %.3f "$(echo "$run_time / $bare_time" | bc -l)"))"
echo "best of $runs:             with backup $(printf %.2f "$(echo "$run_best * 1000" | bc -l)") ms," \
     "without $(printf %.2f "$(echo "$bare_best * 1000" | bc -l)") ms" \
     "(with / without: $(printf %.3f "$(echo "$run_best / $bare_best" | bc -l)"))"
echo "floor ($passes copies):      median $(printf %.2f "$(echo "$floor * 1000" | bc -l)") ms" \
     "(each flushed: $(printf %.2f "$(echo "$synced * 1000" | bc -l)") ms)"
echo "ratio run / floor:      $(printf %.2f "$(echo "$run_time / $floor" | bc -l)")" \
     "(against the flushed floor: $(printf %.2f "$(echo "$run_time / $synced" | bc -l)"))"
