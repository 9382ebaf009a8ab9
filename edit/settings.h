// The editor's settings: the control file's 430 bytes held as they stand in the file, so that
// a load and a save carry every byte through (the reserved slot and whatever follows a text in
// its slot), with the defaults of a new control file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/control_record.h"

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
};

// Chooses the control file from the command line (exactly one parameter, else "GAMEW.CFG"),
// sets the defaults and reads the file over them when it can be opened for reading and
// writing. A file shorter than the record leaves the slots past its end at their defaults.
// A file that cannot be opened for the test only leaves the defaults; one that passes the test
// but then cannot be read throws DosError, before anything could be saved over it.
LoadedSettings LoadSettings(const std::vector<std::string>& parameters);

// Writes the 430 bytes under the name field 1 holds, through a staging file renamed into
// place, so that the target is either left as it was or replaced whole.
// REQUIRES: field 1 is not empty.
// Throws DosError when the file cannot be written; an existing target without write
// permission is refused (access denied) and left alone.
void SaveSettings(const ControlImage& settings);

}  // namespace kx
