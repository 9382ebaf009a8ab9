/*
 * Turns the one parameter into a control record: the name is resolved, the bytes are read, and
 * AcceptControlImage decides whether they make a record. When there is not exactly one parameter
 * or the read fails, a message goes to the screen and the caller gets nothing.
 */
#include "report/control_reading.h"

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "report/read_only_file.h"
#include "rules/control_checks.h"

namespace kx {
namespace {

// The control file's bytes, or nothing after a message on the screen.
std::optional<FileContent> ReadControlBytes(FileSystem& files, const std::string& name,
                                            TextScreen& screen, const std::string& reader) {
  const std::string path = ResolveDosName(files, name);
  try {
    // The limit cuts a longer file to one record's size; a shorter one comes back short and still
    // goes on to AcceptControlImage.
    return ReadRegularFile(files, path, kControlFileSize);
  } catch (const DosError& error) {
    if (IsMissingFile(error)) {
      screen.WriteLine("Cannot find Config file!");
      return std::nullopt;
    }
    screen.WriteLine("Cannot read Config file " + PrintableName(name) + ": " + error.what() + ".");
    // Looked up only after a failure, to choose the advice: a directory is found but not regular,
    // so rights would not help there.
    const FileStatus status = InspectFile(files, path);
    screen.WriteLine(status.found() && !status.regular()
                         ? "Name the control file itself."
                         : reader + " needs the right to read it, nothing more.");
  }
  return std::nullopt;
}

}  // namespace

std::optional<ControlRecord> ReadControlForCheck(FileSystem& files,
                                                 const std::vector<std::string>& parameters,
                                                 TextScreen& screen, const std::string& reader) {
  if (parameters.size() != 1) {
    screen.WriteLine("No Config file specified!");
    return std::nullopt;
  }
  const std::optional<FileContent> content = ReadControlBytes(files, parameters[0], screen, reader);
  if (!content) return std::nullopt;
  return AcceptControlImage(PrintableName(parameters[0]), content->bytes, screen);
}

}  // namespace kx
