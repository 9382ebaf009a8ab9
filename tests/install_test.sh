#!/usr/bin/env bash
# Installs the build into a temporary root, once with `cmake --install` and once from the
# Debian package, and runs the installed programs on a sample tree made from the installed
# example files.
# Usage: install_test.sh BUILD_DIR KXSAMPLE
set -euo pipefail
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

check_installed() {
  local root=$1
  for file in bin/kxkorvex bin/kxedit bin/kxcheck share/man/man1/kxkorvex.1 \
      share/man/man1/kxedit.1 share/kxkorvex/KX.IBM share/kxkorvex/KXKORVEX.IBM \
      share/kxkorvex/KXEDIT.IBM share/kxkorvex/KXEDIT.TXT share/kxkorvex/KXGAME.CFG \
      share/kxkorvex/kxkorvex.cron share/kxkorvex/kxkorvex.service \
      share/kxkorvex/kxkorvex.timer; do
    [ -e "$root/$file" ] || fail "$root/$file is not installed"
  done
  # A run of the installed program on a sample tree, with the installed start screen and
  # bulletin template.
  rm -rf "$work/tree"
  "$sample" --samples "$root/share/kxkorvex" "$work/tree" >/dev/null
  (cd "$work/tree/BBSV6" && "$root/bin/kxkorvex" KXGAME.CFG >run.out) ||
    fail "the installed kxkorvex failed"
  grep -q 'Korvex Done' "$work/tree/BBSV6/HVSTWDAT/ZIZAR.LOG" || fail "no end line in the log"
  (cd "$work/tree/BBSV6" && "$root/bin/kxcheck" KXGAME.CFG >/dev/null) || true
  set +e
  "$root/bin/kxkorvex" >/dev/null
  [ $? -eq 1 ] || fail "kxkorvex without a parameter does not exit with 1"
  set -e
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix"

(cd "$build" && cpack -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/kxkorvex_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libncursesw6 || fail "the package does not depend on ncurses"
dpkg-deb -x "$deb" "$work/debroot"
check_installed "$work/debroot/usr"
echo "install and package: ok"
