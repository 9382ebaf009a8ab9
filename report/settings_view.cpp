/*
 * Joins two sources into one row for each setting: the value comes from the settings record, the
 * switch and limits from the control record. A fixed table pairs each display name with its
 * setting's description, which says where to look in both.
 */
#include "report/settings_view.h"

#include <array>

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

// Compares addresses entry by entry, so a row added or moved out of step with kGameSettings stops
// the build.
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
    // The limits are copied as stored, neither sorted nor checked, so low may be above high.
    view.low = control.*s.low;
    view.high = control.*s.high;
    settings.push_back(view);
  }
  return settings;
}

}  // namespace kx
