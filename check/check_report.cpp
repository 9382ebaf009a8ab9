#include "check/check_report.h"

#include <array>

#include "format/settings_record.h"

namespace kx {
namespace {

struct SettingField {
  const char* name;
  const GameSetting* setting;
};

// In the order in which the randomisers run.
constexpr std::array<SettingField, 6> kSettingFields = {{
    {"Number of turns", &kTurnsSetting},
    {"Colonist regeneration", &kColonistSetting},
    {"Port regeneration", &kPortRegenSetting},
    {"Planet density", &kPlanetsSetting},
    {"Photon duration", &kPhotonSetting},
    {"Nav-haz decay", &kNavHazSetting},
}};

constexpr bool InSettingsOrder() {
  for (size_t i = 0; i < kSettingFields.size(); ++i) {
    if (kSettingFields[i].setting != kGameSettings[i]) return false;
  }
  return true;
}
static_assert(InSettingsOrder());

}  // namespace

std::vector<SettingView> DescribeSettings(const SettingsRecord& record,
                                          const ControlRecord& control) {
  std::vector<SettingView> settings;
  for (const SettingField& field : kSettingFields) {
    const GameSetting& s = *field.setting;
    SettingView view;
    view.name = field.name;
    view.randomiser = s.labels.on;
    view.low_label = s.labels.low;
    view.high_label = s.labels.high;
    view.offset = s.offset;
    view.value = GetGameSetting(record, s);
    view.switched_on = control.*s.on != 0;
    view.low = control.*s.low;
    view.high = control.*s.high;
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
