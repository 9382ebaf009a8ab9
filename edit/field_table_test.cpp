#include "edit/field_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

namespace kx {
namespace {

using R = ControlRecord;

// Which member of the control record each label of the editor stands for, written out here
// independently of the field table.
const std::map<std::string, ControlMember>& MemberOfLabel() {
  static const std::map<std::string, ControlMember> members = {
      {"This Control File", &R::ControlFileName},
      {"Configuration FileName", &R::SettingsFileName},
      {"Path to BBS", &R::BbsPath},
      {"Path to Tradewars Data", &R::DataPath},
      {"Sector DataBase FileName", &R::SectorFileName},
      {"Planet DataBase FileName", &R::PlanetFileName},
      {"Tradewars User LogFile", &R::UserLogName},
      {"TradeWars Sysop LogFile", &R::SysopLogName},
      {"Number Of Sectors In Game", &R::SectorCount},
      {"Wanderer Planet", &R::WandererPlanetOn},
      {"Black Hole", &R::BlackHoleOn},
      {"Black Hole Data File", &R::BlackHoleFileName},
      {"Worm Hole", &R::WormHoleOn},
      {"WormHole Location", &R::WormHoleSector},
      {"Colonist Regen Randomizer", &R::ColonistOn},
      {"Colonist Regen: Lower Limit", &R::ColonistLow},
      {"Colonist Regen: Upper Limit", &R::ColonistHigh},
      {"PermaWarps", &R::PermaWarpsOn},
      {"PermaWarps: Number of rewarps", &R::RewarpCount},
      {"Turn Randomizer", &R::TurnsOn},
      {"Turns: Lower Limit", &R::TurnsLow},
      {"Turns: Higher Limit", &R::TurnsHigh},
      {"Port Regen Randomizer", &R::PortRegenOn},
      {"Port Regen: Lower Limit", &R::PortRegenLow},
      {"Port Regen: Higher Limit", &R::PortRegenHigh},
      {"Planet Maximum", &R::PlanetsOn},
      {"Planets: Lower Limit", &R::PlanetsLow},
      {"Planets: Higher Limit", &R::PlanetsHigh},
      {"Photon Duration Randomizer", &R::PhotonOn},
      {"Photon: Lower Limit", &R::PhotonLow},
      {"Photon: Upper Limit", &R::PhotonHigh},
      {"NavHaz Decay Randomizer", &R::NavHazOn},
      {"NavHaz: Lower Limit", &R::NavHazLow},
      {"NavHaz: Upper Limit", &R::NavHazHigh},
  };
  return members;
}

// Every text and number of the control file holds a value no other field holds; of the flags
// only `flag_on` is on.
ControlRecord DistinctRecord(const ControlMember& flag_on) {
  ControlRecord record;
  int n = 0;
  for (const ControlField& field : kControlFields) {
    ++n;
    if (auto* text = std::get_if<std::string R::*>(&field.member)) {
      record.** text = std::string(1, 'T').append(std::to_string(n));
    } else if (auto* number = std::get_if<int16_t R::*>(&field.member)) {
      record.** number = static_cast<int16_t>(1000 + n);
    } else if (auto* flag = std::get_if<uint8_t R::*>(&field.member)) {
      record.** flag = field.member == flag_on ? 1 : 0;
    }
  }
  return record;
}

std::string ShownValueOf(const ControlRecord& record, const ControlMember& member) {
  if (auto* text = std::get_if<std::string R::*>(&member)) return record.**text;
  if (auto* number = std::get_if<int16_t R::*>(&member)) return std::to_string(record.**number);
  return record.*std::get<uint8_t R::*>(member) ? "ON" : "OFF";
}

// Each field shows the member its label names, whatever the other slots hold: a field wired to
// the wrong slot shows another member's value.
TEST(FieldTableTest, EveryFieldShowsItsOwnMember) {
  const FieldTable table = BuildFieldTable();
  ASSERT_EQ(table.count(), 34);
  for (int i = 1; i <= table.count(); ++i) {
    const FieldDescriptor& field = table.field(i);
    const auto expected = MemberOfLabel().find(field.label);
    ASSERT_NE(expected, MemberOfLabel().end()) << field.label;
    const ControlMember& member = expected->second;
    // With only this field's flag on (or none, for a text or a number), every other switch
    // shows OFF.
    const ControlRecord record = DistinctRecord(member);
    const ControlImage image = EncodeControlRecord(record);
    EXPECT_EQ(FieldValueText(image, field), ShownValueOf(record, member)) << field.label;
    for (int j = 1; j <= table.count(); ++j) {
      const FieldDescriptor& other = table.field(j);
      if (j != i && other.kind == FieldKind::kOnOff) {
        EXPECT_EQ(FieldValueText(image, other), "OFF") << other.label << " with " << field.label;
      }
    }
  }
}

}  // namespace
}  // namespace kx
