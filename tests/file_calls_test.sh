#!/bin/sh
# Every file the programs touch is reached through the FileSystem they are given, so that one
# fake serves every test: no object of the programs but the real file system's own calls the C
# library's file functions or the disk functions of std::filesystem. Standard streams that were
# closed are opened on /dev/null before anything else (std_streams), and terminal output goes to
# a descriptor the program was handed; neither is a file of the user's.
# Usage: file_calls_test.sh OBJECT...
set -eu
# Functions that open, look up, change or list a file by its name (fortified and 64-bit forms
# too), and the parts of std::filesystem that go to the disk (paths themselves are only text).
c_calls='open|openat|creat|fopen|freopen|stat|lstat|fstat|fstatat|statx|statvfs|access|faccessat|mkdir|mkdirat|mkdtemp|mkstemp|mkostemp|tmpfile|rename|renameat|renameat2|unlink|unlinkat|remove|rmdir|link|linkat|symlink|symlinkat|readlink|readlinkat|realpath|chmod|fchmod|fchmodat|chown|fchown|lchown|fchownat|truncate|ftruncate|fsync|fdatasync|sync_file_range|flock|chdir|fchdir|getcwd|opendir|fdopendir|readdir|scandir|nftw|ftw'
fs_calls='status|symlink_status|exists|remove|remove_all|create_director|rename|copy|copy_file|canonical|weakly_canonical|absolute|current_path|directory_iterator|recursive_directory_iterator|file_size|last_write_time|permissions|read_symlink|temp_directory_path|space|equivalent|is_empty'
objects=
for object in "$@"; do
  case "$object" in
    */file_system.cpp.o | */std_streams.cpp.o) ;;
    *) objects="$objects $object" ;;
  esac
done
if [ -z "$objects" ]; then
  echo "FAIL: no objects to check"
  exit 1
fi
# One line per undefined symbol: "OBJECT: U SYMBOL".
# shellcheck disable=SC2086
found=$({
  nm -uA $objects | sed -E 's/^([^:]+):.* U /\1: /' |
    grep -E ": (__)?($c_calls)(64)?(_2|_chk)?(@.*)?\$"
  nm -uAC $objects | sed -E 's/^([^:]+):.* U /\1: /' |
    grep -E ": std::filesystem::(__cxx11::)?($fs_calls)[ (<]"
} || true)
if [ -n "$found" ]; then
  echo "FAIL: these objects call the file system directly:"
  echo "$found" | sed 's/^/  /'
  exit 1
fi
echo "checked $(echo "$objects" | wc -w) objects"
