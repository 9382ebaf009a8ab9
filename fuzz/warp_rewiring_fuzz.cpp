// The rewarping and the duplicate removal on any map whose warps lie in 0 to N: they end, keep
// every warp in 0 to N, and afterwards no sector lists a sector twice. Input: two bytes N (1 to
// 300), two bytes RewarpCount, two bytes of draws to spend first, then the slots.
#include "format/bytes.h"
#include "fuzz/fuzz_support.h"
#include "run/duplicate_warps.h"
#include "run/rewarp.h"
#include "run/warp_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int n = 1 + static_cast<uint16_t>(kx::Get16(data)) % 300;
  kx::ControlRecord control;
  control.SectorCount = static_cast<int16_t>(n);
  control.RewarpCount = static_cast<int16_t>(kx::Get16(data + 2) % 200);
  kx::fuzz::EnterScratchDirectory();
  kx::fuzz::FuzzRun fuzz(control);
  for (int i = static_cast<uint16_t>(kx::Get16(data + 4)) % 64; i > 0; --i) fuzz.run.random.Draw(7);

  kx::WarpMap map = kx::WarpMap::Reserved(n);
  size_t at = 6;
  for (int s = 1; s <= n; ++s) {
    for (int slot = 1; slot <= 6; ++slot, at += 2) {
      const int value = at + 1 < size ? static_cast<uint16_t>(kx::Get16(data + at)) % (n + 1) : 0;
      map.SetSlot(s, slot, static_cast<int16_t>(value));
    }
  }
  kx::RewarpSectors(fuzz.run, map);
  for (int s = 1; s <= n; ++s) {
    for (int slot = 1; slot <= 6; ++slot) {
      if (map.Slot(s, slot) < 0 || map.Slot(s, slot) > n) std::abort();
    }
  }
  kx::RemoveDuplicateWarps(map);
  for (int s = 1; s <= n; ++s) {
    for (int a = 1; a <= 6; ++a) {
      for (int b = a + 1; b <= 6; ++b) {
        if (map.Slot(s, a) != 0 && map.Slot(s, a) == map.Slot(s, b)) std::abort();
      }
    }
  }
  return 0;
}
