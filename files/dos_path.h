// DOS-style names on a Linux file system: `\` and `/` both separate directories, and every part
// of a name is matched against the directory without regard to case.
#pragma once

#include <string>
#include <string_view>

#include "files/file_system.h"

namespace kx {

// Turns a name as the control file or the command line holds it into a host path. Each part
// that exists under another case takes the stored case (an exact match wins); a part that does
// not exist, and every part after it, is kept as given, so that a created file takes the name
// as written. A file created under the result thus replaces one whose name differs only in case.
std::string ResolveDosName(FileSystem& files, std::string_view dos_name);

}  // namespace kx
