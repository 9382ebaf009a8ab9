#include "common/control_checks.h"

#include <string>

#include "common/dos_file.h"
#include "common/game_paths.h"

namespace kx {

std::optional<std::string> RefuseControlRecord(const ControlRecord& control) {
  if (!control.PermaWarpsOn) return std::nullopt;
  const ControlRecord& c = control;
  if (c.SectorCount < 1 || c.SectorCount > 5000) {
    return "Number Of Sectors In Game is " + std::to_string(c.SectorCount) +
           ", but PermaWarps works with 1 to 5000 sectors.\n"
           "Set it in kxedit to the number of sectors of your game, or switch PermaWarps off.";
  }
  // The warp map copies the sector file of the current directory into the data directory;
  // were both the same file, creating the copy would empty the sector file before it is read.
  if (SameFile(WorkingCopyPath(c), LiveSectorPath(c))) {
    return "PermaWarps would copy the sector file " + c.SectorFileName + " onto itself:\n" +
           "the current directory is Path to Tradewars Data (" + c.DataPath + ").\n" +
           "Start kxkorvex in the BBS directory, or change Path to Tradewars Data in kxedit.";
  }
  return std::nullopt;
}

}  // namespace kx
