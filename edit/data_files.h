// Where the editor finds its screen file and help file: in the current directory, else beside
// the program, else in the data folder it was installed with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The host path of `dos_name` in the first of the current directory and `fallback_dirs` that
// holds it (names matched without regard to case). When none does, the name in the current
// directory, so that opening it reports the missing file.
std::string FindDataFile(std::string_view dos_name, const std::vector<std::string>& fallback_dirs);

// The folder of the running program, then the install data folder.
std::vector<std::string> EditorDataDirectories();

}  // namespace kx
