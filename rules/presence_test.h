// The run's tests of the files that must be there before it starts: the control file, the start
// screen and the bulletin template, the game settings, the logs and the sector file, each found
// and openable as the run opens it, or why not and what to do.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// How a presence test judges a file that is there.
enum class AccessJudge {
  // Opens it for reading and writing as this process, as the run does.
  kOpen,
  // As the file's owner, without opening it: for a report that may only read the tree.
  kAsOwner,
};

// One file that must be there, tested.
struct PresenceTest {
  std::string given;     // as the control file joins it, byte for byte, as the screen shows it
  std::string name;      // the same with control bytes escaped, as "KX.ERR" and reports show it
  std::string path;      // host path
  std::string absolute;  // the full path looked at, for messages
  const char* what = "";
  int error = 0;       // errno of the failed test; 0 when the file can be opened
  std::string reason;  // "missing", "a directory", ...; empty when found
  std::string remedy;  // what to do, one sentence or two
  bool found() const { return error == 0; }
};

// Tests the control file as the run opens it. `run_user` is the user the run works as; with
// AccessJudge::kOpen it must be this process's user.
PresenceTest TestControlFile(FileSystem& files, const std::string& control_file, AccessJudge judge,
                             uid_t run_user);

// The run's six presence tests in their order, every one of them tested.
std::vector<PresenceTest> TestRequiredFiles(FileSystem& files, const ControlRecord& control,
                                            AccessJudge judge, uid_t run_user);

// The one line that explains a failed presence test: the full path, the reason and what to do,
// with a word on the directory looked in, or on DOS paths, where either explains it.
std::string PresenceNote(const PresenceTest& test);

}  // namespace kx
