#include "run/bulletin.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "files/dos_file.h"
#include "files/game_paths.h"
#include "files/text_file.h"

namespace kx {
namespace {

struct MarkPlace {
  int line;
  size_t position;  // from 1
  uint8_t ControlRecord::*flag;
};

constexpr std::array<MarkPlace, 10> kMarks = {{
    {6, 118, &ControlRecord::BlackHoleOn},
    {7, 61, &ControlRecord::TurnsOn},
    {7, 116, &ControlRecord::WandererPlanetOn},
    {8, 63, &ControlRecord::ColonistOn},
    {9, 49, &ControlRecord::PortRegenOn},
    {9, 104, &ControlRecord::PermaWarpsOn},
    {10, 59, &ControlRecord::PhotonOn},
    {10, 114, &ControlRecord::WormHoleOn},
    {11, 65, &ControlRecord::NavHazOn},
    {11, 120, &ControlRecord::PlanetsOn},
}};

constexpr int kDigitsLine = 9;
constexpr size_t kTensPosition = 124;
constexpr size_t kUnitsPosition = 125;
constexpr int kBarLine = 16;
constexpr int kMaxBarCells = 50;  // positions 40 to 109; a longer bar would cover the text

// Replaces the character at `position` (from 1) when the line reaches that far.
void PutAt(std::string& line, size_t position, char ch) {
  if (position >= 1 && position <= line.size()) line[position - 1] = ch;
}

// The position of bar cell i (from 1): the bar runs in four pieces around the template's own
// characters at 55 to 61, 79 to 85 and 99 to 104.
size_t BarCellPosition(int i) {
  if (i <= 15) return static_cast<size_t>(39 + i);
  if (i <= 32) return static_cast<size_t>(46 + i);
  if (i <= 45) return static_cast<size_t>(53 + i);
  return static_cast<size_t>(59 + i);
}

void PutRewarpDigits(std::string& line, int rewarp_count) {
  // A count that does not fit two digits shows as the largest that does.
  const int shown = std::clamp(rewarp_count, 0, 99);
  PutAt(line, kTensPosition, static_cast<char>('0' + shown / 10));
  PutAt(line, kUnitsPosition, static_cast<char>('0' + shown % 10));
}

void PutBar(std::string& line, int rewarp_count) {
  const int cells = std::min(rewarp_count / 2, kMaxBarCells);
  if (cells <= 2) return;
  for (int i = 1; i <= cells; ++i) PutAt(line, BarCellPosition(i), kBulletinBarCell);
}

}  // namespace

std::string PatchBulletinLine(std::string_view line, int line_number,
                              const ControlRecord& control) {
  std::string patched(line);
  for (const MarkPlace& mark : kMarks) {
    if (mark.line == line_number && control.*mark.flag)
      PutAt(patched, mark.position, kBulletinMark);
  }
  if (control.PermaWarpsOn) {
    if (line_number == kDigitsLine) PutRewarpDigits(patched, control.RewarpCount);
    if (line_number == kBarLine) PutBar(patched, control.RewarpCount);
  }
  return patched;
}

void AppendBulletin(RunContext& run) {
  const std::string path = BulletinTemplatePath(run.files);
  if (!CanOpenReadWrite(run.files, path)) {
    run.screen.WriteLine("NO KORVEX.IBM - Please ensure it is in this directory...");
    return;
  }
  // A feature that was on and skipped tonight is not marked on.
  ControlRecord marked = run.control;
  for (uint8_t ControlRecord::*flag : run.skipped_features) marked.*flag = 0;
  TextReader reader(run.files, path);
  std::string line;
  for (int line_number = 1; reader.ReadLine(line); ++line_number) {
    run.user_log->WriteLine(PatchBulletinLine(line, line_number, marked));
  }
  reader.Close();
}

}  // namespace kx
