/*
 * Tells the user when a file or folder named in the control settings is not where the run would
 * look for it. A fixed table ties each such field to the function that builds its path and, for a
 * file, to its folder's field. PlaceNotice checks one field and returns two lines of text, or
 * nothing when all is well. PlaceNoticesAfter calls it for the changed fields and for the files in
 * changed folders.
 */
#include "edit/place_notices.h"

#include <sys/stat.h>

#include <map>

#include "files/dos_error.h"
#include "files/dos_path.h"
#include "files/game_paths.h"

namespace kx {
namespace {

// Must differ from every field number in the table, since it marks folder rows and is also looked
// up in folders_told.
constexpr int kNoFolder = 0;

// A field that names a file or folder the run needs, with the path the run would use and, for a
// file, the field of the folder it lies in.
struct NamedPlace {
  int field;
  int folder_field;  // kNoFolder for a folder itself
  std::string (*path)(FileSystem&, const ControlRecord&);
  const char* what;
};

std::string BbsFolder(FileSystem& files, const ControlRecord& c) {
  return ResolveDosName(files, c.BbsPath);
}
std::string DataFolder(FileSystem& files, const ControlRecord& c) {
  return ResolveDosName(files, c.DataPath);
}

constexpr NamedPlace kNamedPlaces[] = {
    {2, 3, SettingsFilePath, "the game settings file (Path to BBS + this name)"},
    {3, kNoFolder, BbsFolder, "the folder of the sector file and the game settings file"},
    {4, kNoFolder, DataFolder, "the folder of the two logs"},
    {5, 3, SectorFilePath, "the sector file (Path to BBS + this name)"},
    {7, 4, UserLogPath, "the user log (Path to Tradewars Data + this name)"},
    {8, 4, SysopLogPath, "the sysop log (Path to Tradewars Data + this name)"},
};

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// The path as the control record holds it, and a file name the run joins to it.
std::string FolderText(const ControlRecord& c, int field) {
  // Any field other than 3 is taken as field 4, here and in JoinedExample; a further folder row in
  // the table needs a case in both.
  return field == 3 ? c.BbsPath : c.DataPath;
}
std::string JoinedExample(FileSystem& files, const ControlRecord& c, int field) {
  return field == 3 ? SettingsFilePath(files, c) : SysopLogPath(files, c);
}

}  // namespace

std::vector<std::string> PlaceNotice(FileSystem& files, const ControlImage& settings, int number) {
  for (const NamedPlace& place : kNamedPlaces) {
    if (place.field != number) continue;
    const ControlRecord control = DecodeControlRecord(settings);
    const bool folder = place.folder_field == kNoFolder;
    if (folder) {
      const std::string text = FolderText(control, number);
      if (text.empty()) return {};  // the current directory
      // Tested before the disk is asked, because the folder itself may well exist: "BBS" passes as
      // a folder, yet joined to ZIZAR.CFG it would name BBSZIZAR.CFG.
      if (!EndsInSeparator(text)) {
        return {"No separator at the end: " + PrintableName(text) +
                    " runs into the file names, as " +
                    PrintableName(JoinedExample(files, control, number)) + ".",
                std::string("This is ") + place.what +
                    "; end it with \\ or / so that the run finds the files in it."};
      }
    }
    const std::string path = place.path(files, control);
    struct stat st;
    // The type must match as well: a folder bearing a wanted file's name counts as missing. st is
    // read only after Stat has succeeded.
    const bool there =
        files.Stat(path, st) == 0 && (folder ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode));
    if (there) return {};
    return {"Not found: " + PrintableName(path) + (folder ? " is no folder." : "."),
            std::string("This is ") + place.what +
                ", as the maintenance run started in this directory looks for it; the run stops "
                "while it is missing."};
  }
  // Reached when the field names no file or folder.
  return {};
}

std::vector<std::vector<std::string>> PlaceNoticesAfter(FileSystem& files,
                                                        const ControlImage& settings,
                                                        const std::set<int>& changed) {
  // The folders first, so that a file in a folder with a notice is passed over.
  std::set<int> folders_told;
  // Keyed by field number to return the notices in field order: with 2 and 4 both at fault, 4 is
  // found first but 2 comes first in the result.
  std::map<int, std::vector<std::string>> by_field;
  for (const bool folders : {true, false}) {
    for (const NamedPlace& place : kNamedPlaces) {
      if ((place.folder_field == kNoFolder) != folders) continue;
      const bool own = changed.contains(place.field);
      const bool in_changed_folder =
          place.folder_field != kNoFolder && changed.contains(place.folder_field);
      // If only field 3 changed, fields 2 and 5 are checked too, unless 3 itself got a notice. For
      // a folder row the lookup is of kNoFolder, which is never inserted, so it skips nothing.
      if ((!own && !in_changed_folder) || folders_told.contains(place.folder_field)) continue;
      std::vector<std::string> notice = PlaceNotice(files, settings, place.field);
      if (notice.empty()) continue;
      if (folders) folders_told.insert(place.field);
      by_field.emplace(place.field, std::move(notice));
    }
  }
  std::vector<std::vector<std::string>> notices;
  for (auto& [field, notice] : by_field) notices.push_back(std::move(notice));
  return notices;
}

}  // namespace kx
