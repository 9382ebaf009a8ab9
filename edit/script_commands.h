// kxedit --print and --set: the control file's fields as lines of text on the command line,
// read from the file for reading only, or assigned and saved back under the editor's rules.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace kx {

// kxedit --print: reads the control file `name` for reading only and writes PrintSettings of it
// to `out`, in UTF-8 unless `out` is a terminal of a locale whose character set is not. Returns the
// exit code: 0; 1 after a line on `err` when the file does not hold exactly the 430 bytes of a
// control file, or `out` cannot take the lines; the DOS error number after its report on `err` when
// the file cannot be read.
int PrintControlFile(FileSystem& files, const std::string& name, std::FILE* out, std::FILE* err);

// kxedit --set: reads the control file `name` for reading and writing, applies the assignments
// and saves it back into the same file through SaveSettingsTo, replacing only the file as it
// was read. A file that is not there is made from the defaults only with `create`. What the
// editor would tell of the named fields is stored with a warning on `err`, one line each: a file
// or folder the run needs that is not there, a folder without its trailing separator, a limit
// pair in the wrong order. Nothing is written when a refusal, a file of another length than 430
// bytes, a save that would take the file from its owner, a change by someone else meanwhile, or a
// failed read stops it, nor when the file already holds every value. Returns the exit code: 0; 1
// after the one line of a refusal on `err`; the DOS error number after its report.
int SetControlFile(FileSystem& files, const std::string& name,
                   const std::vector<std::string>& assignments, bool create, std::FILE* err);

}  // namespace kx
