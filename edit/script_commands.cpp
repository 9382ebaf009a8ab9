#include "edit/script_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "console/cp437_output.h"
#include "console/option_parser.h"
#include "edit/control_script.h"
#include "edit/field_table.h"
#include "edit/place_notices.h"
#include "edit/settings.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "files/file_identity.h"
#include "files/staged_file.h"
#include "format/control_record.h"

namespace kx {
namespace {

// One line on `err`; names from the control file (code page 437) come out as their glyphs.
void Report(std::FILE* err, const std::string& line) {
  WriteOut(err, MessageForStream("kxedit: " + line + "\n", TextFormFor(err)), "kxedit");
}

// The 430 bytes of an open control file, or nothing after a line on `err` when it holds fewer
// or more: a file of another length is no control file this command should read or replace
// (a game file named by mistake), and the editor, which fills a short one from the defaults,
// is the way to mend one.
std::optional<ControlImage> ReadWholeRecord(DosFile& file, const std::string& name, std::FILE* err,
                                            std::string_view outcome) {
  std::array<uint8_t, kControlFileSize + 1> bytes{};
  const size_t filled = file.Read(bytes.data(), bytes.size());
  if (filled != kControlFileSize) {
    const bool longer = filled > kControlFileSize;
    Report(err,
           PrintableName(name) + " holds " +
               (longer ? "more than " + std::to_string(kControlFileSize) : std::to_string(filled)) +
               " bytes, and a control file holds " + std::to_string(kControlFileSize) + "; " +
               std::string(outcome) +
               (longer ? " (is it another file?)."
                       : " (kxedit " + PrintableName(name) +
                             " opens it with the missing fields at their defaults)."));
    return std::nullopt;
  }
  ControlImage image;
  std::copy_n(bytes.begin(), image.size(), image.begin());
  return image;
}

// What the editor would tell of the fields `named` as they now stand, one line each: a file or
// folder that is not there, a folder without its separator, a limit pair in the wrong order.
// Stored all the same, as the editor stores them.
std::vector<std::string> Notices(FileSystem& files, const ControlImage& settings,
                                 const FieldTable& fields, const std::set<int>& named) {
  std::vector<std::string> warnings;
  for (const std::vector<std::string>& notice : PlaceNoticesAfter(files, settings, named)) {
    std::string line;
    for (const std::string& part : notice) line += part + " ";
    warnings.push_back(line + "Stored as given.");
  }
  for (const auto& [lower, upper] : kLimitPairs) {
    const FieldDescriptor& low = fields.field(lower);
    const FieldDescriptor& high = fields.field(upper);
    if (!named.contains(lower) && !named.contains(upper)) continue;
    const int16_t low_value = GetNumber(settings, low.setting);
    const int16_t high_value = GetNumber(settings, high.setting);
    if (low_value <= high_value) continue;
    const auto name = [](const FieldDescriptor& d) {
      for (const ControlField& field : kControlFields) {
        if (field.offset == d.setting.offset) return std::string(field.name);
      }
      return d.label;
    };
    warnings.push_back(name(low) + " (" + std::to_string(low_value) + ") is above " + name(high) +
                       " (" + std::to_string(high_value) +
                       "): kxkorvex reports this and skips that randomiser until the lower "
                       "limit is no more than the upper one; stored as given.");
  }
  return warnings;
}

}  // namespace

int PrintControlFile(FileSystem& files, const std::string& name, std::FILE* out, std::FILE* err) {
  std::string lines;
  try {
    DosFile file = DosFile::OpenRead(files, ResolveDosName(files, name));
    const std::optional<ControlImage> image =
        ReadWholeRecord(file, name, err, "nothing was printed");
    if (!image) return kRefusalCode;
    lines = PrintSettings(*image, TextFormFor(out));
  } catch (const DosError& error) {
    WriteOut(err, std::string(error.what()) + "\n", "kxedit");
    return error.code();
  }
  return WriteOut(out, lines, "kxedit") ? 0 : kRefusalCode;
}

int SetControlFile(FileSystem& files, const std::string& name,
                   const std::vector<std::string>& assignments, bool create, std::FILE* err) {
  const std::string path = ResolveDosName(files, name);
  // The file as read, for nothing one that is not there: the save replaces only that.
  std::optional<FileAsRead> read;
  try {
    std::optional<ControlImage> loaded;
    try {
      DosFile file = DosFile::OpenReadWrite(files, path);
      const FileIdentity identity = FileIdentity::Of(file);
      loaded = ReadWholeRecord(file, name, err, "nothing was changed");
      if (!loaded) return kRefusalCode;
      read = FileAsRead{identity, FingerprintOf(*loaded)};
    } catch (const DosError& error) {
      if (error.code() != kFileNotFound) throw;
      if (!create) {
        Report(err, PrintableName(name) +
                        " is not there; nothing was made (--create makes it from the defaults).");
        return kRefusalCode;
      }
    }
    ControlImage settings = loaded.value_or(DefaultSettings());
    const FieldTable fields = BuildFieldTable();
    if (std::string refusal = SetSettings(settings, fields, assignments); !refusal.empty()) {
      Report(err, refusal + "; nothing was changed.");
      return kRefusalCode;
    }
    // Said once the values are stored, as the editor says it of a stored value.
    const std::vector<std::string> warnings =
        Notices(files, settings, fields, NamedFields(fields, assignments));
    const auto warn = [&] {
      for (const std::string& warning : warnings) Report(err, warning);
    };
    if (loaded == settings) {
      warn();
      return 0;
    }
    if (const std::string lost = OwnerLostBySaveTo(files, path, name, CurrentSaver());
        !lost.empty()) {
      Report(err, lost + " Run kxedit --set as that user or as root; nothing was changed.");
      return kRefusalCode;
    }
    SaveSettingsTo(files, settings, path, read);
    if (!loaded) Report(err, "made " + PrintableName(name) + " from the defaults.");
    warn();
  } catch (const Refusal& refusal) {
    // A file changed, or made where none was, since --set looked.
    if (!StillAsRead(files, path, read)) {
      Report(err, PrintableName(name) +
                      " was changed by another program while kxedit --set read it; it is left "
                      "as that program left it. Run kxedit --set again.");
    } else {
      Report(err, refusal.what());
    }
    return kRefusalCode;
  } catch (const DosError& error) {
    WriteOut(err, std::string(error.what()) + "\nkxedit: nothing was changed.\n", "kxedit");
    return error.code();
  }
  return 0;
}

}  // namespace kx
