#!/usr/bin/env bash
# Installs the Debian packages that building, testing, packaging and the benchmark scripts
# need, where they are missing.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The compilers and libraries; tmux for the terminal tests; dpkg-dev and lintian to make and
# check the Debian package; bc and python3 for the benchmark scripts; graphviz to draw
# kxcheck --dot in its test and the demo; the FUSE drivers and tools for FAT and exFAT disk
# images, on which the disk test mounts a tree.
packages=(g++ cmake ninja-build pkg-config libgtest-dev libncurses-dev clang tmux dpkg-dev lintian
  bc python3 graphviz fuse3 fusefat exfat-fuse dosfstools exfatprogs)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for package in "${packages[@]}"; do installed "$package" || missing+=("$package"); done
updated=false
install() {
  echo "Installing: $*"
  if [ "$updated" = false ]; then
    $sudo apt-get update -qq
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

# The sanitizer and fuzzer runtime must be the one of the clang that `clang` runs, whatever
# its version: libclang-rt-N-dev for clang N.
clang_major=$(clang -dumpversion | cut -d. -f1)
runtime="libclang-rt-$clang_major-dev"
installed "$runtime" || install "$runtime"
