// The warp map load with its repair and the save: any sector file of at least N records loads
// into a map whose warps all lie in 0 to N, and the save writes back every byte but the warps.
// Input: two bytes N (1 to 200), then the sector file.
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "files/dos_error.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "fuzz/fuzz_support.h"
#include "run/warp_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  kx::fuzz::EnterScratchDirectory();
  const int n = 1 + static_cast<uint16_t>(kx::Get16(data)) % 200;
  const uint8_t* file = data + 2;
  const size_t file_size = size - 2;
  kx::fuzz::WriteWhole("SECTORS.DAT", file, file_size);
  ::mkdir("DATA", 0755);

  kx::ControlRecord control;
  control.SectorFileName = "SECTORS.DAT";
  control.DataPath = "DATA/";
  control.SectorCount = static_cast<int16_t>(n);
  kx::fuzz::FuzzRun fuzz(control);
  std::optional<kx::WarpMap> map;
  try {
    map.emplace(kx::LoadWarpMap(fuzz.run));
  } catch (const kx::DosError&) {
    if (file_size >= static_cast<size_t>(n) * kx::kSectorRecordSize) std::abort();
    return 0;  // fewer than N records: refused with a read error
  }
  if (file_size < static_cast<size_t>(n) * kx::kSectorRecordSize) std::abort();
  for (int s = 1; s <= n; ++s) {
    for (int slot = 1; slot <= 6; ++slot) {
      const int warp = map->Slot(s, slot);
      if (warp < 0 || warp > n) std::abort();
    }
  }
  kx::SaveWarpMap(fuzz.run, *map);
  const std::string saved = kx::fuzz::ReadWhole("SECTORS.DAT");
  if (saved.size() != file_size) std::abort();
  for (size_t i = 0; i < file_size; ++i) {
    const size_t in_record = i % kx::kSectorRecordSize;
    const bool warp_byte = i < static_cast<size_t>(n) * kx::kSectorRecordSize &&
                           in_record >= kx::kMapSlotOffset && in_record < kx::kMapSlotOffset + 12;
    if (!warp_byte && static_cast<uint8_t>(saved[i]) != file[i]) std::abort();
  }
  return 0;
}
