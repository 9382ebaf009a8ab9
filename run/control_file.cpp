/*
 * Turns the single command line parameter into an accepted control record, or into a message on
 * the screen and an empty result. The access and file kind checks come before the opening, and
 * AcceptControlImage decides on the bytes read.
 */
#include "run/control_file.h"

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "rules/control_checks.h"

namespace kx {

std::optional<ControlRecord> ReadControlFile(FileSystem& files,
                                             const std::vector<std::string>& parameters,
                                             TextScreen& screen) {
  if (parameters.size() != 1) {
    screen.WriteLine("No Config file specified!");
    return std::nullopt;
  }
  const std::string path = ResolveDosName(files, parameters[0]);
  if (!CanOpenReadWrite(files, path)) {
    screen.WriteLine("Cannot find Config file!");
    return std::nullopt;
  }
  // A FIFO opens for reading and writing at once but would never deliver a control record.
  if (const FileStatus status = InspectFile(files, path); !status.regular()) {
    screen.WriteLine("Config file " + PrintableName(parameters[0]) + " is " +
                     FileKindName(status.mode) + ", not a regular file.");
    screen.WriteLine("Name the control file that kxedit saved.");
    return std::nullopt;
  }
  ControlImage image{};
  DosFile file = DosFile::OpenReadWrite(files, path);
  // At most one record's length is read, so anything after it in a longer file is ignored. The
  // count goes on with the bytes, because the zeros filling the rest of `image` would otherwise
  // pass for file content.
  const size_t length = file.Read(image.data(), image.size());
  file.Close();
  return AcceptControlImage(parameters[0], std::span<const uint8_t>(image.data(), length), screen);
}

}  // namespace kx
