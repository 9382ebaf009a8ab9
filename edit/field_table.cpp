#include "edit/field_table.h"

#include <stdexcept>

namespace kx {

void FieldTable::AddField(FieldKind kind, int16_t input_width, int16_t legal_from, int16_t legal_to,
                          SettingRef setting, std::string label) {
  if (count() >= kCapacity) throw std::length_error("field table is full");
  fields_.push_back({kind, input_width, setting, legal_from, legal_to, std::move(label)});
}

FieldTable BuildFieldTable() {
  FieldTable t;
  auto text = [&t](int16_t width, SettingRef slot, const char* label) {
    t.AddField(FieldKind::kText, width, 0, 0, slot, label);
  };
  auto number = [&t](int16_t width, int16_t from, int16_t to, uint16_t offset, const char* label) {
    t.AddField(FieldKind::kNumber, width, from, to, SettingRef{offset, 2}, label);
  };
  auto on_off = [&t](uint16_t offset, const char* label) {
    t.AddField(FieldKind::kOnOff, 1, 0, 0, SettingRef{offset, 1}, label);
  };
  text(12, kControlFileNameSlot, "This Control File");
  text(12, {60, 20}, "Configuration FileName");
  text(30, {80, 100}, "Path to BBS");
  text(30, {180, 100}, "Path to Tradewars Data");
  text(12, {0, 30}, "Sector DataBase FileName");
  text(12, {30, 30}, "Planet DataBase FileName");
  text(12, {280, 20}, "Tradewars User LogFile");
  text(12, {410, 20}, "TradeWars Sysop LogFile");
  number(4, 100, 5000, 358, "Number Of Sectors In Game");
  on_off(300, "Wanderer Planet");
  on_off(301, "Black Hole");
  text(12, {302, 20}, "Black Hole Data File");
  on_off(322, "Worm Hole");
  number(4, 2, 5000, 323, "WormHole Location");
  on_off(336, "Colonist Regen Randomizer");
  number(5, 1, 32000, 332, "Colonist Regen: Lower Limit");
  number(5, 2, 32000, 334, "Colonist Regen: Upper Limit");
  on_off(327, "PermaWarps");
  number(3, 0, 100, 325, "PermaWarps: Number of rewarps");
  on_off(337, "Turn Randomizer");
  number(4, 1, 5000, 328, "Turns: Lower Limit");
  number(4, 1, 5000, 330, "Turns: Higher Limit");
  on_off(338, "Port Regen Randomizer");
  number(2, 2, 30, 342, "Port Regen: Lower Limit");
  number(2, 2, 30, 344, "Port Regen: Higher Limit");
  on_off(339, "Planet Maximum");
  number(2, 2, 10, 346, "Planets: Lower Limit");
  number(2, 2, 10, 348, "Planets: Higher Limit");
  on_off(340, "Photon Duration Randomizer");
  number(2, 0, 60, 350, "Photon: Lower Limit");
  number(2, 0, 60, 352, "Photon: Upper Limit");
  on_off(341, "NavHaz Decay Randomizer");
  number(2, 0, 100, 354, "NavHaz: Lower Limit");
  number(2, 0, 100, 356, "NavHaz: Upper Limit");
  return t;
}

std::string FieldValueText(const ControlImage& settings, const FieldDescriptor& field) {
  switch (field.kind) {
    case FieldKind::kText:
      return GetText(settings, field.setting);
    case FieldKind::kNumber:
      return std::to_string(GetNumber(settings, field.setting));
    case FieldKind::kOnOff:
      return settings[field.setting.offset] != 0 ? "ON" : "OFF";
  }
  return {};
}

}  // namespace kx
