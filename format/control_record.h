// The control file: the one 430-byte record that the editor writes and the run tool reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace kx {

constexpr size_t kControlFileSize = 430;

// Every setting of the system. Texts hold code page 437 bytes; flag bytes keep the byte as
// stored (0 = off, anything else = on); numbers are 16-bit signed.
struct ControlRecord {
  std::string SectorFileName;    // up to 29 characters
  std::string PlanetFileName;    // up to 29
  std::string SettingsFileName;  // up to 19
  std::string BbsPath;           // up to 99
  std::string DataPath;          // up to 99
  std::string UserLogName;       // up to 19
  uint8_t WandererPlanetOn = 0;
  uint8_t BlackHoleOn = 0;
  std::string BlackHoleFileName;  // up to 19
  uint8_t WormHoleOn = 0;
  int16_t WormHoleSector = 0;
  int16_t RewarpCount = 0;
  uint8_t PermaWarpsOn = 0;
  int16_t TurnsLow = 0;
  int16_t TurnsHigh = 0;
  int16_t ColonistLow = 0;
  int16_t ColonistHigh = 0;
  uint8_t ColonistOn = 0;
  uint8_t TurnsOn = 0;
  uint8_t PortRegenOn = 0;
  uint8_t PlanetsOn = 0;
  uint8_t PhotonOn = 0;
  uint8_t NavHazOn = 0;
  int16_t PortRegenLow = 0;
  int16_t PortRegenHigh = 0;
  int16_t PlanetsLow = 0;
  int16_t PlanetsHigh = 0;
  int16_t PhotonLow = 0;
  int16_t PhotonHigh = 0;
  int16_t NavHazLow = 0;
  int16_t NavHazHigh = 0;
  int16_t SectorCount = 0;
  std::array<uint8_t, 30> Reserved{};  // carried through, never interpreted
  std::string ControlFileName;         // up to 19
  std::string SysopLogName;            // up to 19

  bool operator==(const ControlRecord&) const = default;
};

using ControlImage = std::array<uint8_t, kControlFileSize>;

// The layout of the control file: each of the 35 fields in file order, with its offset, its width
// in bytes, the member that holds it and that member's name; the member's type gives the field's
// kind. Texts are short strings of `width` bytes (at most width - 1 characters), flags one byte,
// numbers 16-bit signed little-endian, and the reserved field is carried through byte for byte.
enum class ControlFieldKind : uint8_t { kText, kFlag, kNumber, kReserved };

using ControlMember =
    std::variant<std::string ControlRecord::*, uint8_t ControlRecord::*, int16_t ControlRecord::*,
                 std::array<uint8_t, 30> ControlRecord::*>;

struct ControlField {
  uint16_t offset;
  uint16_t width;
  ControlMember member;
  std::string_view name;  // the member's name, as scripts and the manual page know the field

  constexpr ControlFieldKind kind() const {
    return static_cast<ControlFieldKind>(member.index());  // in the order of ControlMember
  }
};

inline constexpr std::array<ControlField, 35> kControlFields{{
    {0, 30, &ControlRecord::SectorFileName, "SectorFileName"},
    {30, 30, &ControlRecord::PlanetFileName, "PlanetFileName"},
    {60, 20, &ControlRecord::SettingsFileName, "SettingsFileName"},
    {80, 100, &ControlRecord::BbsPath, "BbsPath"},
    {180, 100, &ControlRecord::DataPath, "DataPath"},
    {280, 20, &ControlRecord::UserLogName, "UserLogName"},
    {300, 1, &ControlRecord::WandererPlanetOn, "WandererPlanetOn"},
    {301, 1, &ControlRecord::BlackHoleOn, "BlackHoleOn"},
    {302, 20, &ControlRecord::BlackHoleFileName, "BlackHoleFileName"},
    {322, 1, &ControlRecord::WormHoleOn, "WormHoleOn"},
    {323, 2, &ControlRecord::WormHoleSector, "WormHoleSector"},
    {325, 2, &ControlRecord::RewarpCount, "RewarpCount"},
    {327, 1, &ControlRecord::PermaWarpsOn, "PermaWarpsOn"},
    {328, 2, &ControlRecord::TurnsLow, "TurnsLow"},
    {330, 2, &ControlRecord::TurnsHigh, "TurnsHigh"},
    {332, 2, &ControlRecord::ColonistLow, "ColonistLow"},
    {334, 2, &ControlRecord::ColonistHigh, "ColonistHigh"},
    {336, 1, &ControlRecord::ColonistOn, "ColonistOn"},
    {337, 1, &ControlRecord::TurnsOn, "TurnsOn"},
    {338, 1, &ControlRecord::PortRegenOn, "PortRegenOn"},
    {339, 1, &ControlRecord::PlanetsOn, "PlanetsOn"},
    {340, 1, &ControlRecord::PhotonOn, "PhotonOn"},
    {341, 1, &ControlRecord::NavHazOn, "NavHazOn"},
    {342, 2, &ControlRecord::PortRegenLow, "PortRegenLow"},
    {344, 2, &ControlRecord::PortRegenHigh, "PortRegenHigh"},
    {346, 2, &ControlRecord::PlanetsLow, "PlanetsLow"},
    {348, 2, &ControlRecord::PlanetsHigh, "PlanetsHigh"},
    {350, 2, &ControlRecord::PhotonLow, "PhotonLow"},
    {352, 2, &ControlRecord::PhotonHigh, "PhotonHigh"},
    {354, 2, &ControlRecord::NavHazLow, "NavHazLow"},
    {356, 2, &ControlRecord::NavHazHigh, "NavHazHigh"},
    {358, 2, &ControlRecord::SectorCount, "SectorCount"},
    {360, 30, &ControlRecord::Reserved, "Reserved"},
    {390, 20, &ControlRecord::ControlFileName, "ControlFileName"},
    {410, 20, &ControlRecord::SysopLogName, "SysopLogName"},
}};

// The field that `member` is stored in. Throws std::logic_error for a member that is no field.
template <typename T>
const ControlField& ControlFieldOf(T ControlRecord::*member) {
  for (const ControlField& field : kControlFields) {
    const auto* m = std::get_if<T ControlRecord::*>(&field.member);
    if (m != nullptr && *m == member) return field;
  }
  throw std::logic_error("member is not a field of the control file");
}

// The editor's defaults: what a new control file holds. The reserved field is all zero (a
// zero-length string). Note that the planets' lower limit 0 lies below its legal range.
ControlRecord DefaultControlRecord();

// Decodes the 35 fields, each from its own offset. A short string whose length byte exceeds
// its field's room is cut to the room.
ControlRecord DecodeControlRecord(std::span<const uint8_t, kControlFileSize> image);

// Encodes all 35 fields; texts longer than their field's room are cut to it, and the bytes
// past a text are 0.
ControlImage EncodeControlRecord(const ControlRecord& record);

}  // namespace kx
