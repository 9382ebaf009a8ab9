// The control file: the one 430-byte record that the editor writes and the run tool reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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
