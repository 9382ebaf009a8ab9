// Where the editor finds its screen file and help file: in the current directory, else beside
// the program, else in the data folder it was installed with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"

namespace kx {

// The host path of `dos_name` in the first of the current directory and `fallback_dirs` that
// holds it (names matched without regard to case). When none does, the name in the current
// directory, so that opening it reports the missing file.
std::string FindDataFile(FileSystem& files, std::string_view dos_name,
                         const std::vector<std::string>& fallback_dirs);

// The folder of the program that `argv0` (its argv[0]) started, every link resolved: the
// folder of `argv0` itself when it holds a slash, else of the first file of that name on
// `search_path` (the value of PATH) that may be run. Empty when it leads to no file. Needs no
// /proc, so that a chroot or a container without it still finds the program.
std::string ProgramDirectoryFromName(FileSystem& files, const std::string& argv0,
                                     const char* search_path);

// The folders beside the running program: the one /proc names, else the one `argv0` leads to;
// then PREFIX/share/kxkorvex for a program in PREFIX/bin; last the install data folder. Each
// folder once, in this order.
std::vector<std::string> EditorDataDirectories(FileSystem& files, const std::string& argv0);

// One line naming every place `dos_name` was looked for: the current directory and `dirs`.
std::string PlacesLookedFor(FileSystem& files, std::string_view dos_name,
                            const std::vector<std::string>& dirs);

}  // namespace kx
