#include "edit/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/bytes.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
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

LoadedSettings LoadSettings(const std::vector<std::string>& parameters) {
  LoadedSettings loaded;
  std::string name = "GAMEW.CFG";
  if (parameters.size() == 1) {
    name = parameters[0];
  } else {
    loaded.notices.emplace_back("No Config file specified!");
  }
  const std::string path = ResolveDosName(name);
  const bool can_open = CanOpenReadWrite(path);
  if (!can_open) loaded.notices.emplace_back("Cannot find Config file!");
  loaded.settings = DefaultSettings();
  if (!can_open) return loaded;
  // A file shorter than the record leaves the defaults past its end. A file that opened for the
  // test but then cannot be read throws: the defaults shown in its stead would be saved over it.
  ControlImage image{};
  size_t filled = 0;
  DosFile file = DosFile::OpenReadWrite(path);
  while (filled < image.size()) {
    const size_t n = file.Read(image.data() + filled, image.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  std::copy_n(image.begin(), filled, loaded.settings.begin());
  return loaded;
}

namespace {

// The save replaces the target by a rename, which would pass over a file the sysop made
// read-only; such a target is refused as an in-place rewrite would be.
void RefuseReadOnlyTarget(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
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
