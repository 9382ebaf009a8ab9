#!/bin/sh
# The layers the folders promise: a file includes headers of its own folder and of the folders
# its folder's README.md lists on its "May use:" line, and its tests (files named *_test.cpp, or
# headers with "test" in their name) also those of the "Its tests may also use:" line. So no
# layer includes a header of a layer above it, and no program a header of another program.
# Every folder with code but tests/, fuzz/ and bench/, which use everything, needs such a README.
# Then the check is tried on a copy of the READMEs with two bad includes, which it must report.
# Usage: include_layers_test.sh SOURCE_DIR
set -eu
source_dir=$1

# The folders named on the line of README.md that starts with `$2`: "May use: files/, format/."
allowed() {
  sed -n "s/^$2//p" "$1/README.md" | grep -oE '[a-z_]+/' | tr -d / | tr '\n' ' '
}

# Prints one line for each include in the tree `$1` that its folder may not make; fails if any.
check_tree() {
  tree=$1
  bad=0
  for folder in "$tree"/*/; do
    folder=${folder%/}
    name=${folder##*/}
    case "$name" in tests | fuzz | bench | build | samples | man | dist | cmake | scripts) continue ;; esac
    if ! find "$folder" -name '*.h' -o -name '*.cpp' | grep -q .; then continue; fi
    if [ ! -f "$folder/README.md" ] || ! grep -q '^May use:' "$folder/README.md"; then
      echo "FAIL: $name/ has no README.md with a \"May use:\" line"
      bad=1
      continue
    fi
    uses="$name $(allowed "$folder" 'May use:')"
    test_uses="$uses $(allowed "$folder" 'Its tests may also use:')"
    for file in $(find "$folder" -name '*.h' -o -name '*.cpp' | sort); do
      case "${file##*/}" in
        *_test.cpp | *test*.h) may=$test_uses ;;
        *) may=$uses ;;
      esac
      for include in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        case "$include" in */*) ;; *) continue ;; esac
        case " $may " in
          *" ${include%%/*} "*) ;;
          *)
            echo "FAIL: ${file#"$tree"/} includes $include; $name/ may use only: $may"
            bad=1
            ;;
        esac
      done
    done
  done
  return $bad
}

status=0
check_tree "$source_dir" || status=1

# The check itself: a layer that includes one above it and a program that includes another's.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/include_layers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for readme in "$source_dir"/*/README.md; do
  folder=${readme%/README.md}
  mkdir -p "$scratch/${folder##*/}"
  cp "$readme" "$scratch/${folder##*/}/"
done
printf '#include "format/bytes.h"\n#include "rules/preflight.h"\n' >"$scratch/format/bad.h"
printf '#include "run/run_driver.h"\n#include "edit/settings.h"\n' >"$scratch/run/bad.cpp"
printf '#include "tests/test_support.h"\n' >"$scratch/files/also_bad.cpp"
if found=$(check_tree "$scratch"); then
  echo "FAIL: the check passed a tree with bad includes"
  status=1
fi
for expected in "format/bad.h includes rules/preflight.h" "run/bad.cpp includes edit/settings.h" \
    "files/also_bad.cpp includes tests/test_support.h"; do
  case "$found" in
    *"$expected"*) ;;
    *)
      echo "FAIL: the check did not report: $expected"
      status=1
      ;;
  esac
done
if [ "$(echo "$found" | grep -c FAIL)" -ne 3 ]; then
  echo "FAIL: the check reported more than the three bad includes:"
  echo "$found"
  status=1
fi
[ $status -ne 0 ] || echo "every include keeps to its folder's layers"
exit $status
