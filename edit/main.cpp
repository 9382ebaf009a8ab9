// kxedit: the full-screen editor of the control file.
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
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
  const std::vector<std::string> parameters(argv + 1, argv + argc);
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
