#include "run/randomisers.h"

#include <array>
#include <vector>

#include "common/bytes.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/staged_file.h"

namespace kx {
namespace {

// One randomiser: its switch and limits in the control record, the field it writes in the
// settings record, and its texts.
struct Randomiser {
  uint8_t ControlRecord::*on;
  int16_t ControlRecord::*low;
  int16_t ControlRecord::*high;
  size_t offset;
  size_t width;  // 2: 16-bit signed, little-endian; 1: 8-bit unsigned
  const char* title;
  const char* screen_line;
  const char* log_text;  // followed by the new value
  // The editor's labels, so that a skipped randomiser names what the sysop has to change.
  const char* name;
  const char* low_label;
  const char* high_label;
};

constexpr std::array<Randomiser, 6> kRandomisers = {{
    {&ControlRecord::TurnsOn, &ControlRecord::TurnsLow, &ControlRecord::TurnsHigh, 14, 2,
     "------[TURN RANDOMIZER]------", "Changing Number of turns",
     "Turns Setting : ", "Turn Randomizer", "Turns: Lower Limit", "Turns: Higher Limit"},
    {&ControlRecord::ColonistOn, &ControlRecord::ColonistLow, &ControlRecord::ColonistHigh, 31, 2,
     "------[COLONIST RANDOMIZER]------", "Changing Regen Rate", "Low Colonist : ",
     "Colonist Regen Randomizer", "Colonist Regen: Lower Limit", "Colonist Regen: Upper Limit"},
    {&ControlRecord::PortRegenOn, &ControlRecord::PortRegenLow, &ControlRecord::PortRegenHigh, 116,
     1, "------[PORT REGEN RANDOMIZER]-------", "Changing Port Regen Rate", "Port Regen Set To : ",
     "Port Regen Randomizer", "Port Regen: Lower Limit", "Port Regen: Higher Limit"},
    {&ControlRecord::PlanetsOn, &ControlRecord::PlanetsLow, &ControlRecord::PlanetsHigh, 41, 1,
     "------[PLANET DENSITY RANDOMIZER]-------", "Changing Planet per sector density",
     "Planet Density Setting : ", "Planet Maximum", "Planets: Lower Limit",
     "Planets: Higher Limit"},
    {&ControlRecord::PhotonOn, &ControlRecord::PhotonLow, &ControlRecord::PhotonHigh, 107, 1,
     "------[PHOTON DURATION RANDOMIZER]-------", "Changing Photon Duration",
     "Photon Duration Setting : ", "Photon Duration Randomizer", "Photon: Lower Limit",
     "Photon: Upper Limit"},
    {&ControlRecord::NavHazOn, &ControlRecord::NavHazLow, &ControlRecord::NavHazHigh, 111, 1,
     "------[NAVHAZ DECAY RANDOMIZER]-------", "Changing Nav Haz Decay",
     "Nav-Haz Setting : ", "NavHaz Decay Randomizer", "NavHaz: Lower Limit", "NavHaz: Upper Limit"},
}};

bool FitsField(int value, size_t width) {
  return width == 2 ? value >= INT16_MIN && value <= INT16_MAX : value >= 0 && value <= UINT8_MAX;
}

void StoreField(uint8_t* field, size_t width, int value) {
  if (width == 2) {
    Put16(field, static_cast<int16_t>(value));
  } else {
    field[0] = static_cast<uint8_t>(value);
  }
}

// Adds a line to both the screen and the sysop log.
void ReportBoth(RandomiserReport& report, const std::string& line) {
  report.screen_lines.push_back(line);
  report.log_lines.push_back(line);
}

void RunOne(const Randomiser& r, const ControlRecord& control, RandomGenerator& random,
            std::span<uint8_t, kSettingsRecordSize> record, RandomiserReport& report) {
  const int low = control.*r.low;
  const int high = control.*r.high;
  report.screen_lines.push_back(r.title);
  if (high < low) {
    ReportBoth(report, std::string(r.name) + " skipped: " + r.high_label + " " +
                           std::to_string(high) + " is below " + r.low_label + " " +
                           std::to_string(low));
    return;
  }
  report.screen_lines.push_back(r.screen_line);
  // high - low is at most 65535, so it is a legal draw range; the upper limit is never drawn.
  const int value = random.Draw(static_cast<uint16_t>(high - low)) + low;
  if (!FitsField(value, r.width)) {
    ReportBoth(report, std::string(r.name) + " skipped: drawn value " + std::to_string(value) +
                           " does not fit the setting (" + r.low_label + " " + std::to_string(low) +
                           ", " + r.high_label + " " + std::to_string(high) + ")");
    return;
  }
  StoreField(record.data() + r.offset, r.width, value);
  report.log_lines.push_back(r.log_text + std::to_string(value));
}

// The whole settings file: its record and whatever the game keeps after it; `identity` tells the
// file as it was read.
std::vector<uint8_t> ReadSettingsFile(const std::string& path, FileIdentity& identity) {
  DosFile file = DosFile::OpenReadWrite(path);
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
    if (control.*r.on) RunOne(r, control, random, record, report);
  }
  return report;
}

void RunRandomisers(RunContext& run) {
  const ControlRecord& c = run.control;
  const std::string path = ResolveDosName(c.BbsPath + c.SettingsFileName);
  FileIdentity read;
  std::vector<uint8_t> content = ReadSettingsFile(path, read);
  const RandomiserReport report = DrawSettings(
      c, run.random, std::span<uint8_t, kSettingsRecordSize>(content.data(), kSettingsRecordSize));
  for (const std::string& line : report.screen_lines) run.screen.WriteLine(line);

  StagedFile staged(path);
  staged.ExpectTarget(read);  // a setting the game changed meanwhile is not replaced
  staged.Write(content.data(), content.size());
  staged.Commit();
  // Logged only now, so that the sysop log never records a setting the file does not hold.
  for (const std::string& line : report.log_lines) run.sysop_log->WriteLine(line);
}

}  // namespace kx
