// kxedit: the full-screen editor of the control file.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437_output.h"
#include "console/option_parser.h"
#include "console/screen.h"
#include "console/std_streams.h"
#include "console/stop_request.h"
#include "edit/control_script.h"
#include "edit/curses_terminal.h"
#include "edit/data_files.h"
#include "edit/edit_command_line.h"
#include "edit/field_screen.h"
#include "edit/field_table.h"
#include "edit/script_commands.h"
#include "edit/settings.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_system.h"

#ifndef KX_VERSION
#define KX_VERSION "1.0"
#endif

namespace {

constexpr int kNeededColumns = kx::TextScreen::kColumns;
constexpr int kNeededRows = kx::TextScreen::kRows;

// Whether the editor can have the terminal: standard input and output are one, of at least
// 80 by 25. Says what is missing and returns 1 when not, 0 when it can. The size is checked
// here, once, before anything is loaded; a terminal that becomes smaller while the editor runs
// shows what to do in place of the screen.
int CheckTerminal() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "kxedit: needs a terminal of at least %d by %d.\n", kNeededColumns,
                 kNeededRows);
    return 1;
  }
  if (const std::string refusal = kx::CursesTerminalRefusal(); !refusal.empty()) {
    std::fprintf(stderr, "kxedit: %s\n", refusal.c_str());
    return 1;
  }
  const std::optional<kx::TerminalSize> size = kx::CursesTerminalSize();
  if (size && (size->width < kNeededColumns || size->height < kNeededRows)) {
    std::fprintf(stderr,
                 "kxedit: the terminal has %d columns and %d rows; the editor needs at least %d "
                 "by %d.\n",
                 size->width, size->height, kNeededColumns, kNeededRows);
    return 1;
  }
  return 0;
}

// The screen file and the help file; nothing, after the run-time error report and a line
// naming every place looked, when one of them is nowhere.
std::optional<kx::EditorFiles> FindEditorFiles(kx::FileSystem& file_system,
                                               const std::string& argv0) {
  const std::vector<std::string> dirs = kx::EditorDataDirectories(file_system, argv0);
  kx::EditorFiles files{kx::FindDataFile(file_system, "KXEDIT.IBM", dirs),
                        kx::FindDataFile(file_system, "KXEDIT.TXT", dirs)};
  for (const auto& [name, path] :
       {std::pair{"KXEDIT.IBM", files.screen_file}, std::pair{"KXEDIT.TXT", files.help_file}}) {
    if (kx::FileExists(file_system, path)) continue;
    kx::WriteMessage(stderr,
                     std::string(kx::DosError(kx::kFileNotFound, kx::FileOp::kOpen, path).what()) +
                         "\nkxedit: " + kx::PlacesLookedFor(file_system, name, dirs) + "\n");
    return std::nullopt;
  }
  return files;
}

// The field screen on the terminal until the control file is saved, and the line that says
// so. Returns the exit code: 0 once saved, else what stopped the editor. Every way out has
// left the full screen before its line is printed.
int EditOnTerminal(kx::FileSystem& file_system, kx::LoadedSettings& loaded,
                   const kx::EditorFiles& files) {
  const kx::FieldTable fields = kx::BuildFieldTable();
  kx::TextScreen screen;
  try {
    kx::CursesTerminal terminal(screen);
    kx::Editor editor{file_system, screen, terminal, files, loaded.settings, fields};
    editor.notice = kx::ScreenNotice(loaded);
    editor.loaded_path = loaded.loaded_path;
    editor.loaded_as_read = loaded.as_read;
    kx::EditAndSave(editor);
  } catch (const kx::Interrupted& stop) {
    std::fprintf(stderr, "kxedit: stopped by %s (signal %d); nothing was saved.\n",
                 kx::SignalName(stop.signal_number()).c_str(), stop.signal_number());
    return 128 + stop.signal_number();
  } catch (const kx::DosError& error) {
    kx::WriteMessage(stderr, std::string(error.what()) + "\nkxedit: nothing was saved.\n");
    return error.code();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Runtime error %d: out of memory\nkxedit: nothing was saved.\n",
                 kx::kOutOfMemory);
    return kx::kOutOfMemory;
  } catch (const std::runtime_error& error) {
    kx::WriteMessage(stderr, std::string("kxedit: ") + error.what() + "; nothing was saved.\n");
    return 1;
  }
  const std::string name = kx::GetText(loaded.settings, kx::kControlFileNameSlot);
  // The name's code page 437 glyphs in the form the stream takes: UTF-8, or look-alikes on a
  // terminal whose character set is not UTF-8, where a UTF-8 byte could act as a control code.
  std::printf(":%s has been saved:\n", kx::Cp437ForStream(name, kx::TextFormFor(stdout)).c_str());
  // A stop signal that came while the save was under way: the file is saved whole, and the
  // exit code still tells that the editor was stopped.
  if (const int stop = kx::NotedStopSignal(); stop != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "kxedit: %s (signal %d) came during the save; the file was saved.\n",
                 kx::SignalName(stop).c_str(), stop);
    return 128 + stop;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kx::OpenClosedStandardStreams();
  std::setlocale(LC_ALL, "");
  const kx::EditCommandLine command =
      kx::ParseEditCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto code = kx::AnswerCommandLine(
          {"kxedit", kx::EditUsage(), command.error, command.options.help, command.options.version},
          stdout, stderr)) {
    return *code;
  }
  if (command.no_control_file) {
    std::fputs("No Config file specified!\n", stderr);
    std::fputs(kx::HelpHint("kxedit").c_str(), stderr);
    return 1;
  }
  if (command.options.print) {
    return kx::PrintControlFile(kx::RealFileSystem(), command.parameters[0], stdout, stderr);
  }
  if (command.options.set) {
    return kx::SetControlFile(kx::RealFileSystem(), command.parameters[0], command.assignments,
                              command.options.create, stderr);
  }
  std::printf("KXEDIT %s - control file editor for KXKORVEX\n", KX_VERSION);
  std::fflush(stdout);
  if (const int refused = CheckTerminal(); refused != 0) return refused;

  kx::FileSystem& file_system = kx::RealFileSystem();
  kx::LoadedSettings loaded;
  try {
    loaded = kx::LoadSettings(file_system, command.parameters);
  } catch (const kx::DosError& error) {
    kx::WriteMessage(stderr, std::string(error.what()) + "\n");
    return error.code();
  }
  for (const std::string& notice : loaded.notices) std::printf("%s\n", notice.c_str());
  std::fflush(stdout);
  const std::optional<kx::EditorFiles> files =
      FindEditorFiles(file_system, argc > 0 ? argv[0] : "");
  if (!files) return kx::kFileNotFound;
  return EditOnTerminal(file_system, loaded, *files);
}
