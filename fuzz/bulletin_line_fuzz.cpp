// The bulletin line patcher: a patched line keeps its length and differs from the template line
// only where a mark, a rewarp digit or a bar cell belongs, and only with those characters.
#include <cstring>

#include "format/bytes.h"
#include "fuzz/fuzz_support.h"
#include "run/bulletin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  kx::ControlRecord control;
  const uint8_t flags = data[0];
  control.BlackHoleOn = flags & 1;
  control.TurnsOn = flags & 2;
  control.WandererPlanetOn = flags & 4;
  control.ColonistOn = flags & 8;
  control.PortRegenOn = flags & 16;
  control.PermaWarpsOn = flags & 32;
  control.PhotonOn = flags & 64;
  control.WormHoleOn = flags & 128;
  control.NavHazOn = data[1] & 1;
  control.PlanetsOn = data[1] & 2;
  control.RewarpCount = kx::Get16(data + 2);
  const int line_number = data[4] % 20;
  const std::string_view line(reinterpret_cast<const char*>(data + 5), size - 5);

  const std::string patched = kx::PatchBulletinLine(line, line_number, control);
  if (patched.size() != line.size()) std::abort();
  for (size_t i = 0; i < line.size(); ++i) {
    if (patched[i] == line[i]) continue;
    const int position = static_cast<int>(i) + 1;
    const char c = patched[i];
    const bool digit = (line_number == 9 && (position == 124 || position == 125) && c >= '0' &&
                        c <= '9' && control.PermaWarpsOn);
    const bool bar = line_number == 16 && position >= 40 && position <= 109 &&
                     c == kx::kBulletinBarCell && control.PermaWarpsOn;
    const bool mark = line_number >= 6 && line_number <= 11 && c == kx::kBulletinMark;
    if (!digit && !bar && !mark) std::abort();
  }
  return 0;
}
