/*
 * Prints one line for each generation that ReadNights finds in the backup folder, going backwards
 * through the list so that the last night comes first. It only reads, and returns 0 even when
 * there is nothing to list.
 */
#include "run/list_backups.h"

#include "console/cp437_output.h"
#include "files/dos_path.h"
#include "rules/night_journal.h"

namespace kx {
namespace {

// The names of the game files a night changed, blank-separated; "-" for none.
std::string FilesText(const Night& night) {
  std::string text;
  for (const NightEntry& entry : night.entries) {
    // Only an entry that ended unchanged is left out. One that has not ended is listed, since the
    // night was cut off before its outcome was recorded.
    if (entry.ended && !entry.changed) continue;
    // Appended piece by piece: GCC -O3 saw an overlap in the concatenation.
    if (!text.empty()) text += ' ';
    text += BaseNameOf(entry.path);
  }
  return text.empty() ? "-" : text;
}

}  // namespace

int ListBackups(FileSystem& files, const ControlRecord& control, std::FILE* out, std::time_t now) {
  const std::string folder = BackupFolderPath(files, control.BbsPath);
  const std::vector<Night> nights = ReadNights(files, folder);
  if (nights.empty()) {
    WriteCp437Line(out, "There is no backup: " + folder + " holds no generation.");
    return 0;
  }
  for (auto night = nights.rbegin(); night != nights.rend(); ++night) {
    std::string state;
    // The first state that fits wins: an earlier version's night is marked as such even if it is
    // also unfinished. The clock note below is added to any of them.
    if (night->earlier_format) {
      state = "  (made by an earlier version; cannot be put back)";
    } else if (night->undone()) {
      state = "  (put back)";
    } else if (!night->ended) {
      state = "  (unfinished: the next run or --undo completes it)";
    }
    if (NamedAfter(night->name, now)) {
      state += "  (named from a clock later than now: it ran ahead then, or is set back now)";
    }
    WriteCp437Line(out, night->name + "  " + NightTime(night->name).substr(0, 19) + "  " +
                            (night->earlier_format ? std::string("-") : FilesText(*night)) + state);
  }
  return 0;
}

}  // namespace kx
