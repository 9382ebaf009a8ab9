// The game settings record: the first 153 bytes of the game settings file, and where in it lie
// the six settings the randomisers draw, each with its switch and limits in the control record.
// Every other byte of the record belongs to the game and is carried through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/bytes.h"
#include "format/control_record.h"

namespace kx {

constexpr size_t kSettingsRecordSize = 153;

using SettingsRecord = std::array<uint8_t, kSettingsRecordSize>;

// One setting of the record: 16-bit signed little-endian (width 2) or one unsigned byte
// (width 1), with the control record's switch and limits for drawing it and the editor's labels
// of those three fields, so that a message can name what the sysop has to change.
struct GameSetting {
  struct Labels {
    const char* on;
    const char* low;
    const char* high;
  };

  uint16_t offset;
  uint16_t width;
  uint8_t ControlRecord::*on;
  int16_t ControlRecord::*low;
  int16_t ControlRecord::*high;
  Labels labels;
};

inline constexpr GameSetting kTurnsSetting{
    14,
    2,
    &ControlRecord::TurnsOn,
    &ControlRecord::TurnsLow,
    &ControlRecord::TurnsHigh,
    {"Turn Randomizer", "Turns: Lower Limit", "Turns: Higher Limit"}};
inline constexpr GameSetting kColonistSetting{
    31,
    2,
    &ControlRecord::ColonistOn,
    &ControlRecord::ColonistLow,
    &ControlRecord::ColonistHigh,
    {"Colonist Regen Randomizer", "Colonist Regen: Lower Limit", "Colonist Regen: Upper Limit"}};
inline constexpr GameSetting kPortRegenSetting{
    116,
    1,
    &ControlRecord::PortRegenOn,
    &ControlRecord::PortRegenLow,
    &ControlRecord::PortRegenHigh,
    {"Port Regen Randomizer", "Port Regen: Lower Limit", "Port Regen: Higher Limit"}};
inline constexpr GameSetting kPlanetsSetting{
    41,
    1,
    &ControlRecord::PlanetsOn,
    &ControlRecord::PlanetsLow,
    &ControlRecord::PlanetsHigh,
    {"Planet Maximum", "Planets: Lower Limit", "Planets: Higher Limit"}};
inline constexpr GameSetting kPhotonSetting{
    107,
    1,
    &ControlRecord::PhotonOn,
    &ControlRecord::PhotonLow,
    &ControlRecord::PhotonHigh,
    {"Photon Duration Randomizer", "Photon: Lower Limit", "Photon: Upper Limit"}};
inline constexpr GameSetting kNavHazSetting{
    111,
    1,
    &ControlRecord::NavHazOn,
    &ControlRecord::NavHazLow,
    &ControlRecord::NavHazHigh,
    {"NavHaz Decay Randomizer", "NavHaz: Lower Limit", "NavHaz: Upper Limit"}};

// The six settings in the order the randomisers draw them.
inline constexpr std::array<const GameSetting*, 6> kGameSettings = {
    &kTurnsSetting,   &kColonistSetting, &kPortRegenSetting,
    &kPlanetsSetting, &kPhotonSetting,   &kNavHazSetting};

inline int GetGameSetting(std::span<const uint8_t, kSettingsRecordSize> record,
                          const GameSetting& setting) {
  const uint8_t* field = record.data() + setting.offset;
  return setting.width == 2 ? Get16(field) : field[0];
}

// Whether `value` can be stored in the setting's field.
inline bool FitsGameSetting(const GameSetting& setting, int value) {
  return setting.width == 2 ? value >= INT16_MIN && value <= INT16_MAX
                            : value >= 0 && value <= UINT8_MAX;
}

// REQUIRES: FitsGameSetting(setting, value).
inline void SetGameSetting(std::span<uint8_t, kSettingsRecordSize> record,
                           const GameSetting& setting, int value) {
  uint8_t* field = record.data() + setting.offset;
  if (setting.width == 2) {
    Put16(field, static_cast<int16_t>(value));
  } else {
    field[0] = static_cast<uint8_t>(value);
  }
}

}  // namespace kx
