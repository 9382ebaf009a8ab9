/*
 * Turns the fixed-size image of the control file into a ControlRecord and back. Three tables, for
 * texts, flags and numbers, tie each member to its place in the file, and decoding and encoding
 * walk the same tables, so an entry added or moved there changes both directions together. The
 * reserved bytes are copied beside the tables. Nothing here checks whether the values make sense.
 */
#include "common/control_record.h"

#include <algorithm>

#include "common/bytes.h"

namespace kx {
namespace {

// Field offsets and sizes in the order the fields stand in the file.
struct TextField {
  std::string ControlRecord::*member;
  size_t offset;
  // The whole room the field takes in the file: 30 bytes at offset 0 end where the next field
  // begins, at 30.
  size_t size;
};
struct FlagField {
  uint8_t ControlRecord::*member;
  size_t offset;
};
struct NumberField {
  int16_t ControlRecord::*member;
  size_t offset;
};

// Follows SectorCount, whose two bytes stand at 358 and 359. The next text field begins at 390,
// which leaves 30 bytes between them.
constexpr size_t kReservedOffset = 360;

const TextField kTextFields[] = {
    {&ControlRecord::SectorFileName, 0, 30},      {&ControlRecord::PlanetFileName, 30, 30},
    {&ControlRecord::SettingsFileName, 60, 20},   {&ControlRecord::BbsPath, 80, 100},
    {&ControlRecord::DataPath, 180, 100},         {&ControlRecord::UserLogName, 280, 20},
    {&ControlRecord::BlackHoleFileName, 302, 20}, {&ControlRecord::ControlFileName, 390, 20},
    {&ControlRecord::SysopLogName, 410, 20},
};

// The flags fill gaps between the other fields: UserLogName ends at 300, two flags stand at 300
// and 301, and BlackHoleFileName begins at 302.
const FlagField kFlagFields[] = {
    {&ControlRecord::WandererPlanetOn, 300}, {&ControlRecord::BlackHoleOn, 301},
    {&ControlRecord::WormHoleOn, 322},       {&ControlRecord::PermaWarpsOn, 327},
    {&ControlRecord::ColonistOn, 336},       {&ControlRecord::TurnsOn, 337},
    {&ControlRecord::PortRegenOn, 338},      {&ControlRecord::PlanetsOn, 339},
    {&ControlRecord::PhotonOn, 340},         {&ControlRecord::NavHazOn, 341},
};

// Some numbers stand at odd offsets, such as 323, so they are read and written through byte
// pointers with Get16 and Put16, not by laying a struct over the image.
const NumberField kNumberFields[] = {
    {&ControlRecord::WormHoleSector, 323}, {&ControlRecord::RewarpCount, 325},
    {&ControlRecord::TurnsLow, 328},       {&ControlRecord::TurnsHigh, 330},
    {&ControlRecord::ColonistLow, 332},    {&ControlRecord::ColonistHigh, 334},
    {&ControlRecord::PortRegenLow, 342},   {&ControlRecord::PortRegenHigh, 344},
    {&ControlRecord::PlanetsLow, 346},     {&ControlRecord::PlanetsHigh, 348},
    {&ControlRecord::PhotonLow, 350},      {&ControlRecord::PhotonHigh, 352},
    {&ControlRecord::NavHazLow, 354},      {&ControlRecord::NavHazHigh, 356},
    {&ControlRecord::SectorCount, 358},
};

}  // namespace

ControlRecord DecodeControlRecord(std::span<const uint8_t, kControlFileSize> image) {
  ControlRecord record;
  for (const TextField& f : kTextFields) {
    record.*f.member = GetShortString(image.data() + f.offset, f.size);
  }
  // The byte is taken as it stands, not reduced to 0 or 1, so an unusual value survives decoding
  // and encoding.
  for (const FlagField& f : kFlagFields) record.*f.member = image[f.offset];
  for (const NumberField& f : kNumberFields) record.*f.member = Get16(image.data() + f.offset);
  std::copy_n(image.begin() + kReservedOffset, record.Reserved.size(), record.Reserved.begin());
  return record;
}

// Members not set here, such as Reserved, keep what ControlRecord itself starts them with.
ControlRecord DefaultControlRecord() {
  ControlRecord r;
  r.ControlFileName = "KXGAME.CFG";
  r.SettingsFileName = "ZIZAR.CFG";
  r.BbsPath = "C:\\BBSV6\\";
  r.DataPath = "C:\\BBSV6\\HVSTWDAT\\";
  r.SectorFileName = "HVSTWSEC.D8A";
  r.PlanetFileName = "HVSTWPLN.DAT";
  r.UserLogName = "HVSTWUSR.LOG";
  r.SysopLogName = "ZIZAR.LOG";
  r.SectorCount = 5000;
  r.WandererPlanetOn = 0;
  r.BlackHoleOn = 1;
  r.BlackHoleFileName = "KXBLK.SEC";
  r.WormHoleOn = 1;
  r.WormHoleSector = 93;
  r.ColonistOn = 1;
  r.ColonistLow = 1200;
  r.ColonistHigh = 5000;
  r.PermaWarpsOn = 0;
  r.RewarpCount = 0;
  r.TurnsOn = 1;
  r.TurnsLow = 1000;
  r.TurnsHigh = 1300;
  r.PortRegenOn = 1;
  r.PortRegenLow = 4;
  r.PortRegenHigh = 23;
  r.PlanetsOn = 0;
  r.PlanetsLow = 0;
  r.PlanetsHigh = 5;
  r.PhotonOn = 0;
  r.PhotonLow = 0;
  r.PhotonHigh = 60;
  r.NavHazOn = 1;
  r.NavHazLow = 5;
  r.NavHazHigh = 25;
  return r;
}

ControlImage EncodeControlRecord(const ControlRecord& record) {
  // Starts from zeros, so that a byte no field writes has a fixed value.
  ControlImage image{};
  for (const TextField& f : kTextFields) {
    PutShortString(image.data() + f.offset, f.size, record.*f.member);
  }
  for (const FlagField& f : kFlagFields) image[f.offset] = record.*f.member;
  for (const NumberField& f : kNumberFields) Put16(image.data() + f.offset, record.*f.member);
  // Puts back the bytes that decoding kept, so that reading and rewriting a control file doesn't
  // lose them.
  std::copy(record.Reserved.begin(), record.Reserved.end(), image.begin() + kReservedOffset);
  return image;
}

}  // namespace kx
