// kxedit: the full-screen editor of the control file.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "common/dos_error.h"
#include "common/screen.h"
#include "common/std_streams.h"
#include "edit/curses_terminal.h"
#include "edit/data_files.h"
#include "edit/field_screen.h"
#include "edit/field_table.h"
#include "edit/settings.h"

#ifndef KX_VERSION
#define KX_VERSION "1.0"
#endif

namespace {

constexpr int kNeededColumns = kx::TextScreen::kColumns;
constexpr int kNeededRows = kx::TextScreen::kRows;

constexpr const char* kUsage =
    "Usage: kxedit [CONTROL-FILE]\n"
    "       kxedit --help | --version\n"
    "\n"
    "Full-screen editor of the control file of kxkorvex, the nightly maintenance run.\n"
    "Loads CONTROL-FILE (GAMEW.CFG when none is given) and, when you leave with Esc, saves it\n"
    "under the name in its first field, This Control File (KXGAME.CFG when the editor starts\n"
    "from the defaults). Before a save replaces a file that was not loaded, the editor asks:\n"
    "press Esc a second time to replace it.\n"
    "\n"
    "Keys:  Up, Down      previous or next field\n"
    "       Home          first field\n"
    "       Enter, Space  edit the field: Backspace or Left removes, Right restores,\n"
    "                     Enter keeps the value, Esc leaves the field unchanged\n"
    "       Esc           save and leave\n"
    "       Ctrl-C        leave without saving\n"
    "\n"
    "Needs a terminal of at least 80 by 25, and KXEDIT.IBM and KXEDIT.TXT. ESCDELAY sets how\n"
    "many milliseconds a lone Esc waits for the rest of a key (default 150).\n";

// What the command line asks for: the usage, the version, or to edit `parameters`.
struct CommandLine {
  enum class Action { kEdit, kHelp, kVersion, kUsageError } action = Action::kEdit;
  std::vector<std::string> parameters;
  std::string bad_option;
};

// Options may stand anywhere before "--"; whatever is not an option is a parameter.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options || arg.empty() || arg[0] != '-') {
      line.parameters.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else {
      line.action = CommandLine::Action::kUsageError;
      line.bad_option = arg;
      return line;
    }
  }
  return line;
}

// The exit code after printing the usage or the version: 1, with a word on the error stream,
// when standard output could not take it (closed, a full disk).
int FinishOutput() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "kxedit: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

int TooSmall(int columns, int rows) {
  std::fprintf(stderr,
               "kxedit: the terminal has %d columns and %d rows; the editor needs at least %d by "
               "%d.\n",
               columns, rows, kNeededColumns, kNeededRows);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  kx::OpenClosedStandardStreams();
  std::setlocale(LC_ALL, "");
  const CommandLine command = ParseCommandLine(argc, argv);
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::fputs(kUsage, stdout);
      return FinishOutput();
    case CommandLine::Action::kVersion:
      std::printf("kxedit %s\n", KX_VERSION);
      return FinishOutput();
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "kxedit: unknown option %s\nTry 'kxedit --help' for the usage.\n",
                   kx::PrintableName(command.bad_option).c_str());
      return 1;
    case CommandLine::Action::kEdit:
      break;
  }
  const std::vector<std::string>& parameters = command.parameters;
  std::printf("KXEDIT %s - control file editor for KXKORVEX\n", KX_VERSION);
  std::fflush(stdout);

  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "kxedit: needs a terminal of at least %d by %d.\n", kNeededColumns,
                 kNeededRows);
    return 1;
  }
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      (size.ws_col < kNeededColumns || size.ws_row < kNeededRows)) {
    return TooSmall(size.ws_col, size.ws_row);
  }

  kx::LoadedSettings loaded;
  try {
    loaded = kx::LoadSettings(parameters);
  } catch (const kx::DosError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return error.code();
  }
  for (const std::string& notice : loaded.notices) std::printf("%s\n", notice.c_str());
  std::fflush(stdout);
  const kx::FieldTable fields = kx::BuildFieldTable();
  const std::vector<std::string> dirs = kx::EditorDataDirectories();
  const kx::EditorFiles files{kx::FindDataFile("KXEDIT.IBM", dirs),
                              kx::FindDataFile("KXEDIT.TXT", dirs)};

  kx::TextScreen screen;
  try {
    int columns = 0, rows = 0;
    {
      kx::CursesTerminal terminal(screen);
      columns = terminal.columns();
      rows = terminal.rows();
      if (columns >= kNeededColumns && rows >= kNeededRows) {
        kx::Editor editor{screen, terminal, files, loaded.settings, fields};
        editor.notice = kx::ScreenNotice(loaded);
        editor.loaded_path = loaded.loaded_path;
        editor.loaded_name = kx::GetText(loaded.settings, kx::kControlFileNameSlot);
        kx::EditAndSave(editor);
      }
    }
    if (columns < kNeededColumns || rows < kNeededRows) return TooSmall(columns, rows);
  } catch (const kx::Interrupted& stop) {
    std::fprintf(stderr, "kxedit: stopped by signal %d; nothing was saved.\n",
                 stop.signal_number());
    return 128 + stop.signal_number();
  } catch (const kx::DosError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return error.code();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Runtime error %d: out of memory\n", kx::kOutOfMemory);
    return kx::kOutOfMemory;
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "kxedit: %s\n", error.what());
    return 1;
  }
  const std::string name = kx::GetText(loaded.settings, kx::kControlFileNameSlot);
  std::printf(":%s has been saved:\n", kx::Cp437ToUtf8(name).c_str());
  return 0;
}
