/*
 * Builds the list that tells the editor what each field is, and turns a field's stored setting
 * into the text shown for it. BuildFieldTable adds the descriptors in display order, each tied to
 * its place in the control image through SlotOf, and FieldValueText later reads that place
 * according to the field's kind. A field's number is simply its position, so inserting or moving a
 * line renumbers the fields after it.
 */
#include "edit/field_table.h"

#include <stdexcept>

namespace kx {

void FieldTable::AddField(FieldKind kind, int16_t input_width, int16_t legal_from, int16_t legal_to,
                          SettingRef setting, std::string label) {
  // Checked before anything is added, so a full table is unchanged when this throws.
  if (count() >= kCapacity) throw std::length_error("field table is full");
  // The values are matched by position, and the descriptor holds the setting before the range,
  // unlike the parameter list.
  fields_.push_back({kind, input_width, setting, legal_from, legal_to, std::move(label)});
}

FieldTable BuildFieldTable() {
  using R = ControlRecord;
  FieldTable t;
  // Text and switch fields pass 0 for both ends of the range, which applies to typed numbers
  // alone.
  auto text = [&t](int16_t width, std::string R::*member, const char* label) {
    t.AddField(FieldKind::kText, width, 0, 0, SlotOf(member), label);
  };
  auto number = [&t](int16_t width, int16_t from, int16_t to, int16_t R::*member,
                     const char* label) {
    t.AddField(FieldKind::kNumber, width, from, to, SlotOf(member), label);
  };
  auto on_off = [&t](uint8_t R::*member, const char* label) {
    t.AddField(FieldKind::kOnOff, 1, 0, 0, SlotOf(member), label);
  };
  // Must stay first: the editor takes the name it saves under from field 1.
  text(12, &R::ControlFileName, "This Control File");
  text(12, &R::SettingsFileName, "Configuration FileName");
  text(30, &R::BbsPath, "Path to BBS");
  text(30, &R::DataPath, "Path to Tradewars Data");
  text(12, &R::SectorFileName, "Sector DataBase FileName");
  text(12, &R::PlanetFileName, "Planet DataBase FileName");
  text(12, &R::UserLogName, "Tradewars User LogFile");
  text(12, &R::SysopLogName, "TradeWars Sysop LogFile");
  number(4, 100, 5000, &R::SectorCount, "Number Of Sectors In Game");
  on_off(&R::WandererPlanetOn, "Wanderer Planet");
  on_off(&R::BlackHoleOn, "Black Hole");
  text(12, &R::BlackHoleFileName, "Black Hole Data File");
  on_off(&R::WormHoleOn, "Worm Hole");
  number(4, 2, 5000, &R::WormHoleSector, "WormHole Location");
  on_off(&R::ColonistOn, "Colonist Regen Randomizer");
  // 32000 needs five digits and still fits int16_t, which ends at 32767.
  number(5, 1, 32000, &R::ColonistLow, "Colonist Regen: Lower Limit");
  number(5, 2, 32000, &R::ColonistHigh, "Colonist Regen: Upper Limit");
  on_off(&R::PermaWarpsOn, "PermaWarps");
  number(3, 0, 100, &R::RewarpCount, "PermaWarps: Number of rewarps");
  on_off(&R::TurnsOn, "Turn Randomizer");
  number(4, 1, 5000, &R::TurnsLow, "Turns: Lower Limit");
  number(4, 1, 5000, &R::TurnsHigh, "Turns: Higher Limit");
  on_off(&R::PortRegenOn, "Port Regen Randomizer");
  number(2, 2, 30, &R::PortRegenLow, "Port Regen: Lower Limit");
  number(2, 2, 30, &R::PortRegenHigh, "Port Regen: Higher Limit");
  on_off(&R::PlanetsOn, "Planet Maximum");
  number(2, 2, 10, &R::PlanetsLow, "Planets: Lower Limit");
  number(2, 2, 10, &R::PlanetsHigh, "Planets: Higher Limit");
  on_off(&R::PhotonOn, "Photon Duration Randomizer");
  number(2, 0, 60, &R::PhotonLow, "Photon: Lower Limit");
  number(2, 0, 60, &R::PhotonHigh, "Photon: Upper Limit");
  on_off(&R::NavHazOn, "NavHaz Decay Randomizer");
  number(2, 0, 100, &R::NavHazLow, "NavHaz: Lower Limit");
  number(2, 0, 100, &R::NavHazHigh, "NavHaz: Upper Limit");
  return t;
}

std::string FieldValueText(const ControlImage& settings, const FieldDescriptor& field) {
  switch (field.kind) {
    case FieldKind::kText:
      return GetText(settings, field.setting);
    case FieldKind::kNumber:
      // The legal range plays no part here: a stored -12 is shown as -12.
      return std::to_string(GetNumber(settings, field.setting));
    case FieldKind::kOnOff:
      return settings[field.setting.offset] != 0 ? "ON" : "OFF";
  }
  // Reached only if kind holds a value outside the enumeration; the field then shows as empty.
  return {};
}

}  // namespace kx
