/*
 * Refuses a sector count outside 1 to 5000, but only while PermaWarps is switched on; with it off
 * the count isn't looked at and the run may go on.
 */
#include "common/control_checks.h"

#include <string>

namespace kx {

std::optional<std::string> RefuseControlRecord(const ControlRecord& control) {
  if (!control.PermaWarpsOn) return std::nullopt;
  const ControlRecord& c = control;
  if (c.SectorCount < 1 || c.SectorCount > 5000) {
    return "Number Of Sectors In Game is " + std::to_string(c.SectorCount) +
           ", but PermaWarps works with 1 to 5000 sectors.\n"
           "Set it in kxedit to the number of sectors of your game, or switch PermaWarps off.";
  }
  return std::nullopt;
}

}  // namespace kx
