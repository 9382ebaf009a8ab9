/*
 * The length is checked before decoding and the settings after it, so a caller gets either a
 * record that passed both checks or nothing, with the reason already on the screen.
 */
#include "rules/control_checks.h"

#include <sstream>
#include <string>

namespace kx {

std::optional<std::string> RefuseControlRecord(const ControlRecord& control) {
  // The sector count matters only to PermaWarps; with that off, even a count of 0 passes.
  if (!control.PermaWarpsOn) return std::nullopt;
  const ControlRecord& c = control;
  if (c.SectorCount < 1 || c.SectorCount > 5000) {
    return "Number Of Sectors In Game is " + std::to_string(c.SectorCount) +
           ", but PermaWarps works with 1 to 5000 sectors.\n"
           "Set it in kxedit to the number of sectors of your game, or switch PermaWarps off.";
  }
  return std::nullopt;
}

void WriteMessage(TextScreen& screen, const std::string& message) {
  std::istringstream lines(message);
  // A last line without a newline is still written, and an empty message writes nothing.
  for (std::string line; std::getline(lines, line);) screen.WriteLine(line);
}

std::optional<ControlRecord> AcceptControlImage(const std::string& name,
                                                std::span<const uint8_t> bytes,
                                                TextScreen& screen) {
  // first<kControlFileSize>() below needs at least that many bytes. A longer file is accepted and
  // its remaining bytes are not decoded.
  if (bytes.size() < kControlFileSize) {
    screen.WriteLine("Config file " + name + " holds only " + std::to_string(bytes.size()) +
                     " bytes; a control file holds " + std::to_string(kControlFileSize) + ".");
    screen.WriteLine("Open it in kxedit and save it again to make it whole.");
    return std::nullopt;
  }
  ControlRecord control = DecodeControlRecord(bytes.first<kControlFileSize>());
  if (const auto refusal = RefuseControlRecord(control)) {
    WriteMessage(screen, *refusal);
    return std::nullopt;
  }
  return control;
}

}  // namespace kx
