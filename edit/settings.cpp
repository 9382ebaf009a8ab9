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
  ControlRecord r;
  r.ControlFileName = "KXGAME.CFG";
  r.SettingsFileName = "ZIZAR.CFG";
  r.BbsPath = "C:\\BBSV6\\";
  r.DataPath = "C:\\BBSV6\\HVSTWDAT\\";
  r.SectorFileName = "HVSTWSEC.D8A";
  r.PlanetFileName = "HVSTWPLN.DAT";
  r.UserLogName = "HVSTWUSR.LOG";
  r.SysopLogName = "ZIZAR.LOG";
  r.SectorCount = 5000;
  r.WandererPlanetOn = 0;
  r.BlackHoleOn = 1;
  r.BlackHoleFileName = "KXBLK.SEC";
  r.WormHoleOn = 1;
  r.WormHoleSector = 93;
  r.ColonistOn = 1;
  r.ColonistLow = 1200;
  r.ColonistHigh = 5000;
  r.PermaWarpsOn = 0;
  r.RewarpCount = 0;
  r.TurnsOn = 1;
  r.TurnsLow = 1000;
  r.TurnsHigh = 1300;
  r.PortRegenOn = 1;
  r.PortRegenLow = 4;
  r.PortRegenHigh = 23;
  r.PlanetsOn = 0;
  r.PlanetsLow = 0;
  r.PlanetsHigh = 5;
  r.PhotonOn = 0;
  r.PhotonLow = 0;
  r.PhotonHigh = 60;
  r.NavHazOn = 1;
  r.NavHazLow = 5;
  r.NavHazHigh = 25;
  return EncodeControlRecord(r);  // the reserved slot stays all zero: a zero-length string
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
