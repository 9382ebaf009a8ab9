// Whether the maintenance run could write a game file, judged without opening anything for
// writing, so that a user who may only read the tree still gets the answer.
#pragma once

#include <string>

#include "common/file_system.h"

namespace kx {

// Whether the run, working as the owner of `path` (a host path to an existing file or
// directory), may open it for writing; for a directory, whether it may create and rename
// files in it. When the checking user owns the file the kernel's own test decides (modes,
// ACLs, a read-only mount); for another user's file, the owner's write bit and whether the
// file system is mounted read-only. False when `path` cannot be examined.
bool RunCanWrite(FileSystem& files, const std::string& path);

// The same for opening a file for reading and writing, as the run's presence test does.
bool RunCanReadWrite(FileSystem& files, const std::string& path);

}  // namespace kx
