#include "check/check_report.h"

#include <array>

#include "common/bytes.h"

namespace kx {
namespace {

struct SettingField {
  const char* name;
  const char* randomiser;
  const char* low_label;
  const char* high_label;
  int offset;
  bool wide;  // 16 bits; the others are one unsigned byte
  uint8_t ControlRecord::*on;
  int16_t ControlRecord::*low;
  int16_t ControlRecord::*high;
};

// In the order in which the randomisers run.
constexpr std::array<SettingField, 6> kSettingFields = {{
    {"Number of turns", "Turn Randomizer", "Turns: Lower Limit", "Turns: Higher Limit", 14, true,
     &ControlRecord::TurnsOn, &ControlRecord::TurnsLow, &ControlRecord::TurnsHigh},
    {"Colonist regeneration", "Colonist Regen Randomizer", "Colonist Regen: Lower Limit",
     "Colonist Regen: Upper Limit", 31, true, &ControlRecord::ColonistOn,
     &ControlRecord::ColonistLow, &ControlRecord::ColonistHigh},
    {"Port regeneration", "Port Regen Randomizer", "Port Regen: Lower Limit",
     "Port Regen: Higher Limit", 116, false, &ControlRecord::PortRegenOn,
     &ControlRecord::PortRegenLow, &ControlRecord::PortRegenHigh},
    {"Planet density", "Planet Maximum", "Planets: Lower Limit", "Planets: Higher Limit", 41, false,
     &ControlRecord::PlanetsOn, &ControlRecord::PlanetsLow, &ControlRecord::PlanetsHigh},
    {"Photon duration", "Photon Duration Randomizer", "Photon: Lower Limit", "Photon: Upper Limit",
     107, false, &ControlRecord::PhotonOn, &ControlRecord::PhotonLow, &ControlRecord::PhotonHigh},
    {"Nav-haz decay", "NavHaz Decay Randomizer", "NavHaz: Lower Limit", "NavHaz: Upper Limit", 111,
     false, &ControlRecord::NavHazOn, &ControlRecord::NavHazLow, &ControlRecord::NavHazHigh},
}};

}  // namespace

std::vector<SettingView> DescribeSettings(const SettingsRecord& record,
                                          const ControlRecord& control) {
  std::vector<SettingView> settings;
  for (const SettingField& field : kSettingFields) {
    SettingView view;
    view.name = field.name;
    view.randomiser = field.randomiser;
    view.low_label = field.low_label;
    view.high_label = field.high_label;
    view.offset = field.offset;
    view.value = field.wide ? Get16(record.data() + field.offset) : record[field.offset];
    view.switched_on = control.*field.on != 0;
    view.low = control.*field.low;
    view.high = control.*field.high;
    settings.push_back(view);
  }
  return settings;
}

std::vector<std::pair<int, int>> SectorRanges(const std::vector<int>& sectors) {
  std::vector<std::pair<int, int>> ranges;
  for (size_t i = 0; i < sectors.size();) {
    size_t j = i;
    while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1) ++j;
    ranges.emplace_back(sectors[i], sectors[j]);
    i = j + 1;
  }
  return ranges;
}

std::string FormatRanges(const std::vector<int>& sectors) {
  std::string text;
  for (const auto& [first, last] : SectorRanges(sectors)) {
    if (!text.empty()) text += ", ";
    text += std::to_string(first);
    if (last > first) {
      text += '-';
      text += std::to_string(last);
    }
  }
  return text;
}

}  // namespace kx
