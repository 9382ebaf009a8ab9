// The black-hole data reader: a file of any length gives the values it holds, presets for the
// rest.
#include "format/bytes.h"
#include "fuzz/fuzz_support.h"
#include "run/black_hole.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::fuzz::EnterScratchDirectory();
  kx::fuzz::WriteWhole("KXBLK.SEC", data, size);
  const kx::BlackHoleEntry entry = kx::ReadBlackHoleEntry(kx::RealFileSystem(), "KXBLK.SEC");
  const kx::BlackHoleEntry presets;
  const size_t values = std::min<size_t>(size / 2, 7);
  if (entry.sector != (values >= 1 ? kx::Get16(data) : presets.sector)) std::abort();
  for (size_t slot = 1; slot <= 6; ++slot) {
    const int16_t expected = slot < values ? kx::Get16(data + 2 * slot) : presets.saved_slots[slot - 1];
    if (entry.saved_slots[slot - 1] != expected) std::abort();
  }
  return 0;
}
