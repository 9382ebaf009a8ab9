#include "run/randomisers.h"

#include <array>
#include <vector>

#include "files/dos_file.h"
#include "files/game_paths.h"
#include "files/staged_file.h"

namespace kx {
namespace {

// One randomiser: the setting it draws, and its texts.
struct Randomiser {
  const GameSetting* setting;
  const char* title;
  const char* screen_line;
  const char* log_text;  // followed by the new value
};

constexpr std::array<Randomiser, 6> kRandomisers = {{
    {&kTurnsSetting, "------[TURN RANDOMIZER]------", "Changing Number of turns",
     "Turns Setting : "},
    {&kColonistSetting, "------[COLONIST RANDOMIZER]------", "Changing Regen Rate",
     "Low Colonist : "},
    {&kPortRegenSetting, "------[PORT REGEN RANDOMIZER]-------", "Changing Port Regen Rate",
     "Port Regen Set To : "},
    {&kPlanetsSetting, "------[PLANET DENSITY RANDOMIZER]-------",
     "Changing Planet per sector density", "Planet Density Setting : "},
    {&kPhotonSetting, "------[PHOTON DURATION RANDOMIZER]-------", "Changing Photon Duration",
     "Photon Duration Setting : "},
    {&kNavHazSetting, "------[NAVHAZ DECAY RANDOMIZER]-------", "Changing Nav Haz Decay",
     "Nav-Haz Setting : "},
}};

// The randomisers run in the order of the settings table.
constexpr bool InSettingsOrder() {
  for (size_t i = 0; i < kRandomisers.size(); ++i) {
    if (kRandomisers[i].setting != kGameSettings[i]) return false;
  }
  return true;
}
static_assert(InSettingsOrder());

// Adds a line to both the screen and the sysop log.
void ReportBoth(RandomiserReport& report, const std::string& line) {
  report.screen_lines.push_back(line);
  report.log_lines.push_back(line);
}

void RunOne(const Randomiser& r, const ControlRecord& control, RandomGenerator& random,
            std::span<uint8_t, kSettingsRecordSize> record, RandomiserReport& report) {
  const GameSetting& setting = *r.setting;
  const int low = control.*setting.low;
  const int high = control.*setting.high;
  report.screen_lines.push_back(r.title);
  if (high < low) {
    ReportBoth(report, std::string(setting.labels.on) + " skipped: " + setting.labels.high + " " +
                           std::to_string(high) + " is below " + setting.labels.low + " " +
                           std::to_string(low));
    return;
  }
  report.screen_lines.push_back(r.screen_line);
  // high - low is at most 65535, so it is a legal draw range; the upper limit is never drawn.
  const int value = random.Draw(static_cast<uint16_t>(high - low)) + low;
  if (!FitsGameSetting(setting, value)) {
    ReportBoth(report, std::string(setting.labels.on) + " skipped: drawn value " +
                           std::to_string(value) + " does not fit the setting (" +
                           setting.labels.low + " " + std::to_string(low) + ", " +
                           setting.labels.high + " " + std::to_string(high) + ")");
    return;
  }
  SetGameSetting(record, setting, value);
  report.log_lines.push_back(r.log_text + std::to_string(value));
}

// The whole settings file: its record and whatever the game keeps after it; `identity` tells the
// file as it was read.
std::vector<uint8_t> ReadSettingsFile(FileSystem& files, const std::string& path,
                                      FileIdentity& identity) {
  DosFile file = DosFile::OpenReadWrite(files, path);
  identity = FileIdentity::Of(file);
  std::vector<uint8_t> content(kSettingsRecordSize);
  file.ReadExact(content.data(), content.size());
  std::array<uint8_t, 4096> chunk;
  while (const size_t n = file.Read(chunk.data(), chunk.size())) {
    content.insert(content.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
  }
  file.Close();
  return content;
}

}  // namespace

RandomiserReport DrawSettings(const ControlRecord& control, RandomGenerator& random,
                              std::span<uint8_t, kSettingsRecordSize> record) {
  RandomiserReport report;
  for (const Randomiser& r : kRandomisers) {
    if (control.*r.setting->on) RunOne(r, control, random, record, report);
  }
  return report;
}

void RunRandomisers(RunContext& run) {
  const ControlRecord& c = run.control;
  const std::string path = SettingsFilePath(run.files, c);
  FileIdentity identity;
  std::vector<uint8_t> content = ReadSettingsFile(run.files, path, identity);
  const FileAsRead read{identity, FingerprintOf(content)};
  const RandomiserReport report = DrawSettings(
      c, run.random, std::span<uint8_t, kSettingsRecordSize>(content.data(), kSettingsRecordSize));
  for (const std::string& line : report.screen_lines) run.screen.WriteLine(line);

  StagedFile staged(run.files, path);
  staged.ExpectTarget(read);  // a setting the game changed meanwhile is not replaced
  staged.Write(content.data(), content.size());
  staged.Commit();
  // Logged only now, so that the sysop log never records a setting the file does not hold.
  for (const std::string& line : report.log_lines) run.sysop_log->WriteLine(line);
}

}  // namespace kx
