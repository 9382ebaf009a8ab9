// What the editor tells of a field that names a file or folder the maintenance run needs: the
// place is not there, or a folder's path ends without its separator so that the run joins it to
// the file names as they stand. The field screen shows it in the help area and kxedit --set
// writes it to standard error; neither refuses the value.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// The notice for field `number` as `settings` stand, as the run started in the current
// directory would look for the place: two lines, what was found and what the place is for the
// run. Empty when the field names no place, or the place is there as the run needs it.
std::vector<std::string> PlaceNotice(FileSystem& files, const ControlImage& settings, int number);

// The notices that a change of the fields `changed` calls for, in field order: each changed
// field's own, and for a changed folder the files in it, unless the folder itself has a notice
// (the files' own would only repeat it).
std::vector<std::vector<std::string>> PlaceNoticesAfter(FileSystem& files,
                                                        const ControlImage& settings,
                                                        const std::set<int>& changed);

}  // namespace kx
