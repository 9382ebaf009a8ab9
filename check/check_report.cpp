#include "check/check_report.h"

#include <array>

#include "common/settings_record.h"

namespace kx {
namespace {

// The report's and the editor's names of each setting, in the order of kGameSettings.
struct SettingNames {
  const char* name;
  const char* randomiser;
  const char* low_label;
  const char* high_label;
};

constexpr std::array<SettingNames, kGameSettings.size()> kSettingNames = {{
    {"Number of turns", "Turn Randomizer", "Turns: Lower Limit", "Turns: Higher Limit"},
    {"Colonist regeneration", "Colonist Regen Randomizer", "Colonist Regen: Lower Limit",
     "Colonist Regen: Upper Limit"},
    {"Port regeneration", "Port Regen Randomizer", "Port Regen: Lower Limit",
     "Port Regen: Higher Limit"},
    {"Planet density", "Planet Maximum", "Planets: Lower Limit", "Planets: Higher Limit"},
    {"Photon duration", "Photon Duration Randomizer", "Photon: Lower Limit", "Photon: Upper Limit"},
    {"Nav-haz decay", "NavHaz Decay Randomizer", "NavHaz: Lower Limit", "NavHaz: Upper Limit"},
}};

}  // namespace

std::vector<SettingView> DescribeSettings(const SettingsRecord& record,
                                          const ControlRecord& control) {
  std::vector<SettingView> settings;
  for (size_t i = 0; i < kGameSettings.size(); ++i) {
    const GameSetting& field = *kGameSettings[i];
    const SettingNames& names = kSettingNames[i];
    SettingView view;
    view.name = names.name;
    view.randomiser = names.randomiser;
    view.low_label = names.low_label;
    view.high_label = names.high_label;
    view.offset = field.offset;
    view.value = GetGameSetting(record, field);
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
