# Sourced by the terminal tests of the warp repair pause, which need tmux and python3 (and are
# skipped without them). make_repair_tree SAMPLE DIR makes, with the sample tree maker SAMPLE, a
# tree in DIR without the holes whose sector file has exactly two warps outside the universe,
# and goes to its BBS directory; errors counts the repairs its sysop log tells of (the night's
# lines reach it at its commit, after the run's last step).
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }

make_repair_tree() {
  rm -rf "$2"
  "$1" "$2" >/dev/null
  cd "$2/BBSV6"
  for offset in 301 322; do
    printf '\0' | dd of=KXGAME.CFG bs=1 seek=$offset conv=notrunc status=none
  done
  python3 - HVSTWSEC.D8A <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
for sector in range(len(data) // 91):
    for slot in range(6):
        at = sector * 91 + 45 + 2 * slot
        value = struct.unpack_from('<h', data, at)[0]
        if value < 0 or value > 1000 or (slot == 0 and sector < 2):
            struct.pack_into('<h', data, at, -1 if slot == 0 and sector < 2 else 1)
open(sys.argv[1], 'wb').write(data)
PY
}

errors() { grep -c 'WARP TABLE INTEGRITY ERROR' HVSTWDAT/ZIZAR.LOG || true; }
