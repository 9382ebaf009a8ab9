// The editor's settings: the control file's 430 bytes held as they stand in the file, so that
// a load and a save carry every byte through (the reserved slot and whatever follows a text in
// its slot), with the defaults of a new control file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "files/staged_file.h"
#include "format/control_record.h"

namespace kx {

// Where one setting lives in the control image: a short string of `size` bytes, a 16-bit
// number (size 2) or a flag byte (size 1).
struct SettingRef {
  uint16_t offset;
  uint16_t size;
};

// The slot of a member of the control record, from the control file's layout.
template <typename T>
SettingRef SlotOf(T ControlRecord::*member) {
  const ControlField& field = ControlFieldOf(member);
  return {field.offset, field.width};
}

// Field 1, "This Control File": the name the settings are saved under.
inline const SettingRef kControlFileNameSlot = SlotOf(&ControlRecord::ControlFileName);

std::string GetText(const ControlImage& settings, SettingRef slot);
// Stores the length byte and the characters (cut to the slot's room); the bytes past the
// text keep what they held.
void SetText(ControlImage& settings, SettingRef slot, std::string_view text);
int16_t GetNumber(const ControlImage& settings, SettingRef slot);
void SetNumber(ControlImage& settings, SettingRef slot, int16_t value);

// The settings of a new control file; the reserved slot holds a zero-length string.
ControlImage DefaultSettings();

struct LoadedSettings {
  ControlImage settings;
  std::vector<std::string> notices;  // lines for the console, in order
  std::string name;                  // the name chosen from the command line
  std::string loaded_path;           // the host path read, empty when these are the defaults
  // The file as it was read (all of it, also past the record), so that a save can tell
  // whether another program changed it since.
  std::optional<FileAsRead> as_read;
};

// What the field screen shows until the first key when there were notices, which the full
// screen would otherwise hide: the notices and what follows from them. Empty without notices.
std::vector<std::string> ScreenNotice(const LoadedSettings& loaded);

// Chooses the control file from the command line (exactly one parameter, else "GAMEW.CFG"),
// sets the defaults and reads the file over them when it can be opened for reading and
// writing. A file shorter than the record leaves the slots past its end at their defaults.
// Only a regular file is read, and the open never waits (a FIFO counts as a file that cannot
// be opened). A file that cannot be opened only leaves the defaults; one that opens but then
// cannot be read throws DosError, before anything could be saved over it.
LoadedSettings LoadSettings(FileSystem& files, const std::vector<std::string>& parameters);

// Where a save under the name field 1 holds goes, seen from `loaded_path`, the file the
// settings were loaded from (empty: the defaults). A name that leads to the loaded file by
// another way (another case, a link) counts as that file.
enum class SaveTarget {
  kLoadedFile,   // back into the loaded file
  kNewFile,      // a file that is not there yet
  kAnotherFile,  // an existing file the settings were not loaded from
};
SaveTarget WhereSaveGoes(FileSystem& files, const ControlImage& settings,
                         const std::string& loaded_path);

// Who saves: the effective user and the groups whose files it may make.
struct Saver {
  uid_t user;
  std::vector<gid_t> groups;
};
Saver CurrentSaver();

// The sentence that tells what a save by `saver` would take from the existing file that field
// 1 names: its owner or its group, which only root can give the new file. Empty when the save
// keeps both (root always does), or there is no such file.
std::string OwnerLostBySave(FileSystem& files, const ControlImage& settings, const Saver& saver);
// The same for a save into the host file `path`, which the sentence calls `name`.
std::string OwnerLostBySaveTo(FileSystem& files, const std::string& path, const std::string& name,
                              const Saver& saver);

// Writes the 430 bytes under the name field 1 holds, through a staging file renamed into
// place, so that the target is either left as it was or replaced whole.
// REQUIRES: field 1 is not empty.
// The new file has the old one's permissions and group; run by root it also has the old
// file's owner, and a file made anew in a folder of another user takes that folder's owner
// and group, so that the user the game runs as can still read and save it.
// Throws DosError when the file cannot be written or given its owner; an existing target
// without write permission is refused (access denied) and left alone. With `expected`, as
// SaveSettingsTo below.
void SaveSettings(FileSystem& files, const ControlImage& settings,
                  const std::optional<std::optional<FileAsRead>>& expected = std::nullopt);

// The same save into the host file `path` (a name already resolved), whatever field 1 holds:
// kxedit --set writes back the file it changed. With `expected`, the save replaces only the
// file as it was read (for nothing: a file that is still not there) and throws Refusal, leaving
// the file alone, when someone else changed, made or removed it meanwhile.
void SaveSettingsTo(FileSystem& files, const ControlImage& settings, const std::string& path,
                    const std::optional<std::optional<FileAsRead>>& expected = std::nullopt);

}  // namespace kx
