// Whether the maintenance run could write a game file, judged without opening anything for
// writing, so that a user who may only read the tree still gets the answer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "files/file_system.h"

namespace kx {

// Whether the run, working as `run_user`, may open `path` (a host path to an existing file or
// directory) for writing; for a directory, whether it may create and rename files in it. When
// the checking user is `run_user` the kernel's own test decides (modes, ACLs, a read-only
// mount); for another user, the mode bits that apply to `run_user` (owner, group or others;
// root passes them) and whether the file system is mounted read-only. False when `path` cannot
// be examined.
bool RunCanWrite(FileSystem& files, const std::string& path, uid_t run_user);

// The same for opening a file for reading and writing, as the run's presence test does.
bool RunCanReadWrite(FileSystem& files, const std::string& path, uid_t run_user);

// Whether `path` (a host path that is there) lies on a file system mounted read-only.
bool OnReadOnlyFileSystem(FileSystem& files, const std::string& path);

// What to do about a file at `path` (`absolute` for messages, printable) that `run_user` cannot
// open for reading and writing: mend the bits of a file of its own (chmod); a file of another user
// belongs to that user, whose bits chmod would change, so the file is given to `run_user`
// (chown, as root) or the run works as that user (not as root, which is refused on a user's
// tree).
std::string AccessRemedy(FileSystem& files, const std::string& path, const std::string& absolute,
                         uid_t run_user);

// The user the run works as in the universe whose sector file lies in `directory`: the
// directory's owner; this process's user when it cannot be examined.
uid_t RunUserOf(FileSystem& files, const std::string& directory);

}  // namespace kx
