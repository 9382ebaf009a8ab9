#!/usr/bin/env bash
# Installs the build into a temporary root, once with `cmake --install` and once from the
# Debian package, and runs the installed programs on a sample tree made from the installed
# example files; checks that the examples and manual pages name the places of their own
# install (and the pages of the source tree those of /usr), that the documents carry the
# licence, that systemd takes the units, and that lintian finds nothing to complain of in the
# package.
# Usage: install_test.sh BUILD_DIR KXSAMPLE
set -euo pipefail
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

check_installed() {
  local root=$1
  for file in bin/kxkorvex bin/kxedit bin/kxcheck share/man/man1/kxkorvex.1.gz \
      share/man/man1/kxedit.1.gz share/man/man1/kxcheck.1.gz share/man/man5/kxgame.cfg.5.gz \
      share/kxkorvex/KX.IBM \
      share/kxkorvex/KXKORVEX.IBM \
      share/kxkorvex/KXEDIT.IBM share/kxkorvex/KXEDIT.TXT share/kxkorvex/KXGAME.CFG \
      share/doc/kxkorvex/examples/kxkorvex.cron share/doc/kxkorvex/examples/kxkorvex.service \
      share/doc/kxkorvex/examples/kxkorvex.timer share/doc/kxkorvex/copyright \
      share/doc/kxkorvex/README.md share/doc/kxkorvex/changelog.gz; do
    [ -e "$root/$file" ] || fail "$root/$file is not installed"
  done
  for file in kxkorvex.cron kxkorvex.service kxkorvex.timer; do
    [ ! -e "$root/share/kxkorvex/$file" ] || fail "$file is installed outside the examples"
  done
  # The copyright file in Debian's machine-readable form, with the licence of LICENSE.
  local copyright="$root/share/doc/kxkorvex/copyright"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$copyright" || fail "the copyright file is not machine-readable"
  grep -qx 'License: MIT' "$copyright" || fail "the copyright file names no MIT licence"
  ! grep -qi 'all rights reserved' "$copyright" || fail "the copyright file reserves all rights"
  grep -qF 'Permission is hereby granted, free of charge' "$copyright" ||
    fail "the copyright file does not hold the licence's text"
  # A missed night is not run at boot, when the game may be up.
  ! grep -q '^Persistent=true' "$root/share/doc/kxkorvex/examples/kxkorvex.timer" ||
    fail "the timer starts missed runs at boot"
  for setting in ProtectSystem=strict ReadWritePaths=/srv/bbs NoNewPrivileges=yes \
      PrivateTmp=yes ProtectHome=yes; do
    grep -qx "$setting" "$root/share/doc/kxkorvex/examples/kxkorvex.service" ||
      fail "the service is not sandboxed with $setting"
  done
  # A run of the installed program on a sample tree, with the installed start screen and
  # bulletin template.
  rm -rf "$work/tree"
  "$sample" --samples "$root/share/kxkorvex" "$work/tree" >/dev/null
  (cd "$work/tree/BBSV6" && "$root/bin/kxkorvex" KXGAME.CFG >run.out) ||
    fail "the installed kxkorvex failed"
  grep -q 'Korvex Done' "$work/tree/BBSV6/HVSTWDAT/ZIZAR.LOG" || fail "no end line in the log"
  # The installed kxcheck reports on the tree the run left: 0 for a sound universe, 2 for one
  # with findings (the run's draws differ from run to run); 1 would mean it made no report.
  local check=0
  (cd "$work/tree/BBSV6" && "$root/bin/kxcheck" KXGAME.CFG >check.out) || check=$?
  [ "$check" -eq 0 ] || [ "$check" -eq 2 ] ||
    fail "the installed kxcheck made no report (exit $check)"
  grep -q 'Universe health report' "$work/tree/BBSV6/check.out" ||
    fail "the installed kxcheck printed no report"
  # The installed editor finds its screen and help files from any directory.
  if command -v tmux >/dev/null; then
    local session="kxinstall$$" elsewhere="$work/elsewhere"
    rm -rf "$elsewhere" && mkdir -p "$elsewhere"
    tmux new-session -d -s "$session" -x 80 -y 25 \
      "cd '$elsewhere' && TERM=xterm-256color '$root/bin/kxedit'; sleep 30"
    local screen=""
    for _ in $(seq 50); do
      screen=$(tmux capture-pane -p -t "$session")
      grep -q 'This Control File' <<<"$screen" && break
      sleep 0.1
    done
    tmux send-keys -t "$session" Escape
    for _ in $(seq 50); do [ -f "$elsewhere/KXGAME.CFG" ] && break; sleep 0.1; done
    tmux kill-session -t "$session" 2>/dev/null || true
    grep -q 'This Control File' <<<"$screen" || fail "the installed kxedit shows no field"
    [ "$(wc -c <"$elsewhere/KXGAME.CFG")" -eq 430 ] || fail "the installed kxedit saved nothing"
  fi
  set +e
  "$root/bin/kxkorvex" >/dev/null 2>"$work/no-parameter.err"
  [ $? -eq 1 ] || fail "kxkorvex without a parameter does not exit with 1"
  set -e
}

# Every example and manual page under `root` names the programs and files under `prefix`, and
# no other place.
check_paths() {
  local root=$1 prefix=$2 file text
  for file in "$root$prefix"/share/doc/kxkorvex/examples/kxkorvex.{cron,service} \
      "$root$prefix"/share/man/man1/*.1.gz "$root$prefix"/share/man/man5/*.5.gz; do
    case $file in *.gz) text=$(zcat "$file") ;; *) text=$(cat "$file") ;; esac
    # kxcheck(1) names no installed place.
    case $file in
      *kxcheck.1.gz) ;;
      *) grep -qF "$prefix/" <<<"$text" || fail "$file does not name $prefix" ;;
    esac
    ! grep -E '/usr/(local/)?(bin|share)' <<<"$text" | grep -vF "$prefix/" ||
      fail "$file names another install's places"
    ! grep -q '@KX_' <<<"$text" || fail "$file is not filled in"
  done
  grep -qF "ExecStart=$prefix/bin/kxkorvex " \
    "$root$prefix/share/doc/kxkorvex/examples/kxkorvex.service" ||
    fail "the service does not start $prefix/bin/kxkorvex"
}

# The manual pages of the source tree read as they stand: the places of an install under /usr,
# no placeholder.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for page in "$source_dir"/man/*.[15]; do
  ! grep -q '@KX_' "$page" || fail "$page holds a placeholder"
done
grep -qx '.ds kxbindir /usr/bin' "$source_dir/man/kxkorvex.1" ||
  fail "kxkorvex.1 does not name /usr/bin"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix"
check_paths "" "$work/prefix"
if command -v systemd-analyze >/dev/null; then
  # The units as installed; their manual page is not where man looks.
  examples="$work/prefix/share/doc/kxkorvex/examples"
  systemd-analyze verify --man=no "$examples/kxkorvex.service" "$examples/kxkorvex.timer" ||
    fail "systemd-analyze refuses the units"
else
  echo "systemd-analyze is not installed: the installed units are not verified"
fi
DESTDIR="$work/staged" cmake --install "$build" --prefix /opt/x >/dev/null
check_paths "$work/staged" /opt/x

(cd "$build" && cpack -B "$work/package" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/kxkorvex_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libncursesw6 || fail "the package does not depend on ncurses"
dpkg-deb -x "$deb" "$work/debroot"
check_installed "$work/debroot/usr"
check_paths "$work/debroot" /usr
if command -v lintian >/dev/null; then
  # Root is told that lintian would rather not run as root; that is no finding.
  code=0
  lintian --fail-on error,warning "$deb" >"$work/lintian.all" 2>&1 || code=$?
  grep -v 'running with root privileges' "$work/lintian.all" >"$work/lintian.out" || true
  [ "$code" -eq 0 ] && [ ! -s "$work/lintian.out" ] || fail "lintian: $(cat "$work/lintian.out")"
else
  echo "lintian is not installed: the package is not checked"
fi
echo "install and package: ok"
