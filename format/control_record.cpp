#include "format/control_record.h"

#include <algorithm>
#include <tuple>
#include <type_traits>

#include "format/bytes.h"

namespace kx {
namespace {

// The fields lie back to back from offset 0 to the end of the record, and each width suits its
// kind; a slip in the table does not compile.
constexpr bool FieldsTileTheRecord() {
  size_t next = 0;
  for (const ControlField& f : kControlFields) {
    if (f.offset != next) return false;
    switch (f.kind()) {
      case ControlFieldKind::kText:
        if (f.width < 2) return false;
        break;
      case ControlFieldKind::kFlag:
        if (f.width != 1) return false;
        break;
      case ControlFieldKind::kNumber:
        if (f.width != 2) return false;
        break;
      case ControlFieldKind::kReserved:
        if (f.width != std::tuple_size_v<decltype(ControlRecord::Reserved)>) return false;
        break;
    }
    next += f.width;
  }
  return next == kControlFileSize;
}
static_assert(FieldsTileTheRecord());

// Calls `text`, `flag`, `number` or `reserved` with the field's place in the image and its member.
template <typename Image, typename Record, typename Visitor>
void ForEachField(Image& image, Record& record, Visitor&& visit) {
  for (const ControlField& f : kControlFields) {
    std::visit([&](auto member) { visit(image.data() + f.offset, f.width, record.*member); },
               f.member);
  }
}

}  // namespace

ControlRecord DecodeControlRecord(std::span<const uint8_t, kControlFileSize> image) {
  ControlRecord record;
  ForEachField(image, record, [](const uint8_t* field, size_t width, auto& value) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::string>) {
      value = GetShortString(field, width);
    } else if constexpr (std::is_same_v<T, int16_t>) {
      value = Get16(field);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      value = field[0];
    } else {
      std::copy_n(field, value.size(), value.begin());
    }
  });
  return record;
}

ControlRecord DefaultControlRecord() {
  ControlRecord r;
  r.ControlFileName = "KXGAME.CFG";
  r.SettingsFileName = "ZIZAR.CFG";
  // Relative to the directory the run starts in: the BBS directory itself, as cron or the
  // service runs it there. A DOS drive letter could never be found on Linux.
  r.BbsPath = "./";
  r.DataPath = "./HVSTWDAT/";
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
  ControlImage image{};
  ForEachField(image, record, [](uint8_t* field, size_t width, const auto& value) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::string>) {
      PutShortString(field, width, value);
    } else if constexpr (std::is_same_v<T, int16_t>) {
      Put16(field, value);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      field[0] = value;
    } else {
      std::copy(value.begin(), value.end(), field);
    }
  });
  return image;
}

}  // namespace kx
