#include "edit/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "common/bytes.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_system.h"
#include "common/staged_file.h"

namespace kx {

std::string GetText(const ControlImage& settings, SettingRef slot) {
  return GetShortString(settings.data() + slot.offset, slot.size);
}

void SetText(ControlImage& settings, SettingRef slot, std::string_view text) {
  uint8_t* field = settings.data() + slot.offset;
  const size_t length = std::min<size_t>(text.size(), slot.size - 1);
  field[0] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, field + 1);
}

int16_t GetNumber(const ControlImage& settings, SettingRef slot) {
  return Get16(settings.data() + slot.offset);
}

void SetNumber(ControlImage& settings, SettingRef slot, int16_t value) {
  Put16(settings.data() + slot.offset, value);
}

ControlImage DefaultSettings() {
  return EncodeControlRecord(DefaultControlRecord());  // the reserved slot stays all zero
}

namespace {

// The control file opened for reading and writing, or nothing when it cannot be: missing, not
// open to us, or not a regular file (the open does not wait on a FIFO or a device under that
// name, which would hold the editor up).
std::optional<DosFile> OpenControlFile(const std::string& path) {
  try {
    return DosFile::OpenReadWrite(path);
  } catch (const DosError&) {
    return std::nullopt;
  }
}

}  // namespace

LoadedSettings LoadSettings(const std::vector<std::string>& parameters) {
  LoadedSettings loaded;
  std::string name = "GAMEW.CFG";
  if (parameters.size() == 1) {
    name = parameters[0];
  } else {
    loaded.notices.emplace_back("No Config file specified!");
  }
  loaded.name = name;
  const std::string path = ResolveDosName(name);
  loaded.settings = DefaultSettings();
  std::optional<DosFile> file = OpenControlFile(path);
  if (!file) {
    loaded.notices.emplace_back("Cannot find Config file!");
    return loaded;
  }
  // A file shorter than the record leaves the defaults past its end. A file that opened but
  // then cannot be read throws: the defaults shown in its stead would be saved over it.
  ControlImage image{};
  const size_t filled = file->Read(image.data(), image.size());
  std::copy_n(image.begin(), filled, loaded.settings.begin());
  loaded.loaded_path = path;
  return loaded;
}

std::vector<std::string> ScreenNotice(const LoadedSettings& loaded) {
  if (loaded.notices.empty()) return {};
  std::vector<std::string> lines = loaded.notices;
  if (!loaded.loaded_path.empty()) {
    lines.push_back("Loaded " + PrintableName(loaded.name) + ".");
    return lines;
  }
  lines.push_back("Not loaded: " + PrintableName(loaded.name) +
                  " is missing, or not a regular file that can be read and written.");
  lines.push_back("The fields show the defaults. Esc saves them as " +
                  GetText(loaded.settings, kControlFileNameSlot) +
                  " (field 1); Ctrl-C leaves without saving.");
  return lines;
}

bool SaveReplacesAnotherFile(const ControlImage& settings, const std::string& loaded_path,
                             const std::string& loaded_name) {
  const std::string name = GetText(settings, kControlFileNameSlot);
  const std::string target = ResolveDosName(name);
  if (name.empty() || !FileExists(target)) return false;
  if (loaded_path.empty()) return true;
  return name != loaded_name && !SameFile(target, loaded_path);
}

namespace {

// The save replaces the target by a rename, which would pass over a file the sysop made
// read-only; such a target is refused as an in-place rewrite would be.
void RefuseReadOnlyTarget(const std::string& path) {
  struct stat st;
  if (Files().Stat(path, st) != 0) return;
  if ((st.st_mode & 0222) == 0 || Files().Access(path, W_OK, 0) != 0) {
    throw DosError(kAccessDenied, FileOp::kCreate, path);
  }
}

}  // namespace

void SaveSettings(const ControlImage& settings) {
  const std::string path = ResolveDosName(GetText(settings, kControlFileNameSlot));
  RefuseReadOnlyTarget(path);
  StagedFile file(path);
  file.Write(settings.data(), settings.size());
  file.Commit();
}

}  // namespace kx
