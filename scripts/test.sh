#!/usr/bin/env bash
# Builds everything and runs every test, in stages: the release build (GCC), the same compiled
# by clang under AddressSanitizer and UndefinedBehaviorSanitizer, the Debian package (GCC at
# -O3, checked by lintian), and the fuzz targets (clang), each given a short run
# (FUZZ_SECONDS, 20 by default, all at once) that first replays its corpus in fuzz/corpus.
# Each stage's full output goes to build/logs/; the screen gets its progress, the output of what
# failed, why tests were skipped, and one summary line per stage at the end. Exits with 0 only when every stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."
logs=build/logs
mkdir -p "$logs"
# Every stage's temporary files go to a folder of this run's own, removed at the end, so that
# nothing a test or a fuzz target leaves stays in /tmp. It is open to all as /tmp is: some
# tests run a program as another user on a tree in it.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kxtest-sh.XXXXXX")
chmod 1777 "$scratch"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
summary=()
failed_stages=0
declare -A totals

# The output of one test of a verbose ctest log, without ctest's own lines about it.
test_output() {
  local log=$1 number=$2
  sed -n "s/^$number: //p" "$log" |
    grep -vE '^(Test command|Working Directory|Environment variables|Test timeout)|^ [A-Z_]+='
}

# Why a skipped test skipped: the text after googletest's "Skipped", or else the last line of
# its output (a script's own word before it exits with 77).
skip_reason() {
  local output
  output=$(test_output "$1" "$2")
  local reason
  reason=$(grep -A1 -E ': Skipped$' <<<"$output" | sed -n 2p)
  [ -n "$reason" ] || reason=$(tail -n 1 <<<"$output")
  echo "${reason:-(no reason given)}"
}

# Builds preset $1 and runs its tests; adds its summary line.
build_and_test() {
  local preset=$1 build_log="$logs/$1-build.log" test_log="$logs/$1-test.log"
  echo "== $preset: building (log: $build_log)"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$build_log" 2>&1; then
    grep -E 'error|FAILED' "$build_log" | head -n 40
    summary+=("$preset: build failed, see $build_log")
    failed_stages=$((failed_stages + 1))
    return
  fi
  echo "== $preset: testing (log: $test_log)"
  ctest --preset "$preset" -V >"$test_log" 2>&1
  local total failed skipped line number name
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$test_log" |
    tail -n 1)
  if [ -z "$line" ]; then
    tail -n 20 "$test_log"
    summary+=("$preset: ctest did not finish, see $test_log")
    failed_stages=$((failed_stages + 1))
    return
  fi
  failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  skipped=0
  while read -r line; do
    [ -n "$line" ] || continue
    number=${line%% - *}
    name=${line#* - }
    name=${name% (*}
    case $line in
      *'(Skipped)')
        skipped=$((skipped + 1))
        echo "   $preset: skipped $name: $(skip_reason "$test_log" "$number")"
        ;;
      *)
        echo "   $preset: FAILED $name; its output:"
        test_output "$test_log" "$number" | tail -n 40 | sed 's/^/     /'
        ;;
    esac
  done < <(sed -n '/^The following tests \(did not run\|FAILED\):/,/^$/p' "$test_log" |
    sed -nE 's/^[[:space:]]+([0-9]+ - .*)$/\1/p')
  # ctest counts a skipped test as passed.
  summary+=("$preset: $((total - failed - skipped)) passed, $failed failed, $skipped skipped")
  totals[$preset]=$total
  [ "$failed" -eq 0 ] || failed_stages=$((failed_stages + 1))
}

fuzz() {
  local build_log="$logs/fuzz-build.log"
  echo "== fuzz: building (log: $build_log)"
  if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$build_log" 2>&1; then
    grep -E 'error|FAILED' "$build_log" | head -n 40
    summary+=("fuzz: build failed, see $build_log")
    failed_stages=$((failed_stages + 1))
    return
  fi
  local seconds="${FUZZ_SECONDS:-20}" work
  work="$(mktemp -d)"
  echo "== fuzz: every target for $seconds seconds"
  local targets=() pids=() binary target
  for binary in build/fuzz/fuzz/*_fuzz; do
    target="$(basename "$binary")"
    targets+=("$target")
    mkdir -p "$work/$target" "$work/$target.crash"
    # New inputs go to the scratch corpus; the repository's corpus is only read. The targets
    # work in a scratch directory of their own, made under $work so that it goes with it;
    # every path given them must be absolute.
    TMPDIR="$work" "$binary" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$target.crash/" "$work/$target" "$PWD/fuzz/corpus/$target" \
      >"$work/$target.log" 2>&1 &
    pids+=($!)
  done
  local passed=0 failed=0 i runs
  for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
      runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")"
      echo "   fuzz $target: ${runs:-?} runs, no finding"
      passed=$((passed + 1))
    else
      echo "   fuzz $target: FINDING; keep the input below in fuzz/corpus/$target once it is fixed"
      tail -40 "$work/$target.log"
      ls -l "$work/$target.crash"
      cp -r "$work/$target.crash" "$logs/"
      failed=$((failed + 1))
    fi
  done
  rm -rf "$work"
  summary+=("fuzz: $passed passed, $failed failed")
  [ "$failed" -eq 0 ] || failed_stages=$((failed_stages + 1))
}

# The release build as it ships (GCC at -O3, warnings as errors here), made into the Debian
# package and checked by lintian.
package() {
  local build_log="$logs/package-build.log" lintian_log="$logs/package-lintian.log"
  echo "== package: building (log: $build_log)"
  if ! { cmake --preset package -DKX_WERROR=ON && cmake --build --preset package &&
    cpack --preset deb; } >"$build_log" 2>&1; then
    grep -E 'error|FAILED' "$build_log" | head -n 40
    summary+=("package: build failed, see $build_log")
    failed_stages=$((failed_stages + 1))
    return
  fi
  local deb
  deb=$(ls build/package/package/*.deb)
  if ! command -v lintian >/dev/null; then
    summary+=("package: built $deb; lintian is not installed, so it is not checked")
    return
  fi
  # Root is told that lintian would rather not run as root; that is no finding.
  local code=0
  lintian --fail-on error,warning "$deb" >"$lintian_log.all" 2>&1 || code=$?
  grep -v 'running with root privileges' "$lintian_log.all" >"$lintian_log" || true
  rm -f "$lintian_log.all"
  if [ "$code" -ne 0 ] || [ -s "$lintian_log" ]; then
    sed 's/^/   /' "$lintian_log"
    summary+=("package: lintian FAILED on $deb")
    failed_stages=$((failed_stages + 1))
  else
    summary+=("package: lintian finds nothing to report in $deb")
  fi
}

for preset in default sanitize; do build_and_test "$preset"; done
if [ -n "${totals[default]:-}" ] && [ -n "${totals[sanitize]:-}" ] &&
  [ "${totals[sanitize]}" -lt "${totals[default]}" ]; then
  echo "   sanitize: $((totals[default] - totals[sanitize])) tests of the default build are not" \
    "built here: they preload the fault shim into the program, which the sanitizers do not allow"
fi
package
fuzz

# What the tests left in the temporary folder goes with it; it is named, as a leak to mend
# (lintian's own caches, which it never removes, are no leak of ours).
left=$(ls -A "$scratch" | grep -v '^mldbm-elf-' || true)
[ -z "$left" ] || echo "   note: left in the temporary folder (now removed):" $left

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
[ "$failed_stages" -eq 0 ]
