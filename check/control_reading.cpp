/*
 * Turns the command line's single parameter into a decoded control record, or into nothing once
 * the screen has been told why. The bytes are read, measured against the full size, copied into a
 * zero-filled image, decoded and then put to the refusal rules, and a failure at any stage ends
 * the work there. An empty result therefore means that the message is already written, and a
 * caller need not add one.
 */
#include "check/control_reading.h"

#include <sstream>

#include "check/read_only_file.h"
#include "common/control_checks.h"
#include "common/dos_error.h"
#include "common/dos_path.h"

namespace kx {
namespace {

void WriteMessage(TextScreen& screen, const std::string& message) {
  // Splits at newlines so that each line of a refusal becomes its own WriteLine; an empty message
  // writes nothing.
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) screen.WriteLine(line);
}

// The control file's bytes, or nothing after a message on the screen.
std::optional<FileContent> ReadControlBytes(const std::string& name, TextScreen& screen) {
  const std::string path = ResolveDosName(name);
  try {
    return ReadRegularFile(path, kControlFileSize);
  } catch (const DosError& error) {
    // A missing file or directory gets the short message and leaves at once; other errors go on to
    // name the file and the cause.
    if (error.code() == kFileNotFound || error.code() == kPathNotFound) {
      screen.WriteLine("Cannot find Config file!");
      return std::nullopt;
    }
    screen.WriteLine("Cannot read Config file " + PrintableName(name) + ": " + error.what() + ".");
    screen.WriteLine(IsSpecialFile(path) ? "Name the control file itself."
                                         : "kxcheck needs the right to read it, nothing more.");
  }
  return std::nullopt;
}

}  // namespace

std::optional<ControlRecord> ReadControlForCheck(const std::vector<std::string>& parameters,
                                                 TextScreen& screen) {
  if (parameters.size() != 1) {
    screen.WriteLine("No Config file specified!");
    return std::nullopt;
  }
  const std::string& name = parameters[0];
  const std::optional<FileContent> content = ReadControlBytes(name, screen);
  if (!content) return std::nullopt;
  // Must come before the decode: bytes missing from a short file would stay zero in the image and
  // be read as settings.
  if (content->bytes.size() < kControlFileSize) {
    screen.WriteLine("Config file " + PrintableName(name) + " holds only " +
                     std::to_string(content->bytes.size()) + " bytes; a control file holds " +
                     std::to_string(kControlFileSize) + ".");
    screen.WriteLine("Open it in kxedit and save it again to make it whole.");
    return std::nullopt;
  }
  ControlImage image{};
  std::copy(content->bytes.begin(), content->bytes.end(), image.begin());
  ControlRecord control = DecodeControlRecord(image);
  if (const auto refusal = RefuseControlRecord(control)) {
    WriteMessage(screen, *refusal);
    return std::nullopt;
  }
  return control;
}

}  // namespace kx
