#include "edit/curses_terminal.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/terminal_colours.h"
#include "files/dos_error.h"
#include "format/cp437.h"

namespace kx {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_suspend = 0;
volatile std::sig_atomic_t g_resized = 0;

void OnStopSignal(int signal_number) { g_stop_signal = signal_number; }
void OnSuspend(int) { g_suspend = 1; }
void OnResize(int) { g_resized = 1; }

SCREEN* g_screen = nullptr;

// Stops the program with the default action of SIGTSTP, as if our handler were not there, and
// returns once it goes on.
void SuspendForReal() {
  struct sigaction action {
  }, ours{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, &ours);
  sigset_t mask, old;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &mask, &old);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}

// Ctrl-S and Ctrl-Q reach the editor as keys instead of stopping and starting the output, which
// looks like a hang. endwin() brings back the terminal's own modes, flow control with them.
void StopFlowControl() {
  termios modes{};
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) def_prog_mode();
}

// Empties the description's keypad_local (rmkx) in this screen's copy of it, so that curses,
// which sends it as it leaves the screen and as a suspension starts, puts neither the keypad nor
// the cursor keys into numeric mode: a shell or a program that set application mode before the
// editor finds it set afterwards. The editor never sends keypad_xmit, so nothing is to undo.
void LeaveKeypadModes() {
  char* const reset = tigetstr("rmkx");
  if (reset != nullptr && reset != reinterpret_cast<char*>(-1)) *reset = '\0';
}

// How often a wait for a key looks at the signal flags, for a signal that came just before it.
constexpr int kKeyWaitMilliseconds = 200;

// The keys as the terminal's description lists them, in case it sends one in a form the
// decoder does not know.
std::vector<KeyDecoder::Sequence> ListedSequences() {
  struct Capability {
    const char* name;
    std::vector<int> codes;
  };
  const Capability capabilities[] = {
      {"khome", {0, kScanHome}},   {"kend", {0, kScanEnd}},     {"kpp", {0, kScanPageUp}},
      {"knp", {0, kScanPageDown}}, {"kich1", {0, kScanInsert}}, {"kdch1", {0, kScanDelete}},
      {"kcuu1", {0, kScanUp}},     {"kcud1", {0, kScanDown}},   {"kcub1", {0, kScanLeft}},
      {"kcuf1", {0, kScanRight}},  {"ka1", {0, kScanHome}},     {"ka3", {0, kScanPageUp}},
      {"kc1", {0, kScanEnd}},      {"kc3", {0, kScanPageDown}}, {"kcbt", {0, 15}},
      {"kent", {kKeyEnter}},       {"kf1", {0, kScanF1}},       {"kf2", {0, kScanF1 + 1}},
      {"kf3", {0, kScanF1 + 2}},   {"kf4", {0, kScanF1 + 3}},   {"kf5", {0, kScanF1 + 4}},
      {"kf6", {0, kScanF1 + 5}},   {"kf7", {0, kScanF1 + 6}},   {"kf8", {0, kScanF1 + 7}},
      {"kf9", {0, kScanF1 + 8}},   {"kf10", {0, kScanF1 + 9}},  {"kf11", {0, 133}},
      {"kf12", {0, 134}},
  };
  std::vector<KeyDecoder::Sequence> listed;
  for (const Capability& c : capabilities) {
    const char* value = tigetstr(c.name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) continue;
    if (value[0] != '\x1b' || value[1] == '\0') continue;  // only escape sequences are decoded
    listed.push_back({value, c.codes});
  }
  return listed;
}

// Whether the locale's character set holds the glyph and the terminal gives it one column.
bool LocaleShows(char32_t glyph) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  if (std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state) == static_cast<size_t>(-1)) {
    return false;
  }
  return ::wcwidth(static_cast<wchar_t>(glyph)) == 1;
}

}  // namespace

int NotedStopSignal() { return g_stop_signal; }

std::string CursesTerminalRefusal() {
  const char* term = std::getenv("TERM");
  std::string refusal;
  if (term == nullptr || *term == '\0') {
    refusal = "TERM is not set, so the editor cannot tell how to draw its screen.";
  } else {
    int error = 0;
    const bool known = setupterm(nullptr, STDOUT_FILENO, &error) == OK;
    bool draws = false;
    if (known) {
      const char* address = tigetstr("cup");
      draws = address != nullptr && address != reinterpret_cast<char*>(-1) &&
              tigetflag("gn") <= 0 && tigetflag("hc") <= 0;
      del_curterm(cur_term);
    }
    if (draws) return {};
    refusal.append("the terminal type '").append(PrintableName(term)).append("'");
    refusal.append(known ? " cannot place the cursor, so the editor cannot draw its screen."
                         : " is unknown here: no description of it was found.");
  }
  refusal.append(
      " Set TERM to the terminal's type (such as xterm-256color, screen-256color, linux or "
      "vt100) and start the editor again.");
  return refusal;
}

std::optional<TerminalSize> CursesTerminalSize() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) == OK) {
    // setupterm has put the size curses will use in place of the description's own.
    const TerminalSize size{tigetnum("cols"), tigetnum("lines")};
    del_curterm(cur_term);
    if (size.width > 0 && size.height > 0) return size;
  }
  winsize driver{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &driver) == 0 && driver.ws_col > 0) {
    return TerminalSize{driver.ws_col, driver.ws_row};
  }
  return std::nullopt;
}

CursesTerminal::CursesTerminal(const TextScreen& screen)
    : screen_(screen),
      escape_delay_(EscapeDelayMilliseconds(std::getenv("ESCDELAY"))),
      // Our handlers come first, so ncurses leaves these signals to us.
      caught_({{SIGINT, OnStopSignal},
               {SIGQUIT, OnStopSignal},
               {SIGTERM, OnStopSignal},
               {SIGHUP, OnStopSignal},
               {SIGTSTP, OnSuspend},
               {SIGWINCH, OnResize}}) {
  g_stop_signal = 0;
  g_suspend = 0;
  g_resized = 0;
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) {
    throw std::runtime_error("this terminal cannot be used for the full screen");
  }
  set_term(g_screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The keypad and the cursor keys stay in the modes the terminal is in (no keypad(stdscr,
  // TRUE), which would switch both to application mode): the decoder knows the keys' sequences
  // in either mode. Nor does leaving the screen reset them, which curses would do with the
  // description's keypad_local: the terminal keeps the modes it had before the editor.
  LeaveKeypadModes();
  StopFlowControl();
  curs_set(1);
  decoder_ = KeyDecoder(ListedSequences());
  for (int byte = 0; byte < 256; ++byte) {
    locale_shows_[static_cast<size_t>(byte)] =
        LocaleShows(Cp437ToUnicode(static_cast<uint8_t>(byte)));
  }
  if (has_colors() && start_color() == OK && COLORS >= 8) colour_mode_ = COLORS >= 16 ? 16 : 8;
  bells_ = screen_.bells();
}

CursesTerminal::~CursesTerminal() {
  endwin();
  delscreen(g_screen);
  g_screen = nullptr;
}

bool CursesTerminal::TooSmall() const {
  return COLS < TextScreen::kColumns || LINES < TextScreen::kRows;
}

int CursesTerminal::ReadKey() {
  if (!pending_.empty()) {
    const int code = pending_.front();
    pending_.pop_front();
    return code;
  }
  for (;;) {
    if (TooSmall()) {
      keys_.clear();  // typed blind
    } else if (!keys_.empty()) {
      const std::vector<int> key = keys_.front();
      keys_.erase(keys_.begin());
      pending_.assign(key.begin() + 1, key.end());
      return key.front();
    }
    HandleSignals();
    Present();
    WaitForKeys();
  }
}

// Waits until bytes arrive, the escape delay passes or a signal comes, and decodes the bytes.
void CursesTerminal::WaitForKeys() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&input, 1, decoder_.Waiting() ? escape_delay_ : kKeyWaitMilliseconds);
  if (ready < 0) {
    if (errno == EINTR) return;
    throw Interrupted(SIGHUP);
  }
  if (ready == 0) {
    if (decoder_.Waiting()) decoder_.Expire(keys_);
    return;
  }
  uint8_t bytes[256];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) throw Interrupted(SIGHUP);  // the terminal is gone
  for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[i], keys_);
}

void CursesTerminal::HandleSignals() {
  if (g_stop_signal != 0) throw Interrupted(g_stop_signal);
  if (g_resized != 0) {
    g_resized = 0;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resize_term(size.ws_row, size.ws_col);
    }
    Redraw();
  }
  if (g_suspend == 0) return;
  g_suspend = 0;
  endwin();
  SuspendForReal();
  Redraw();
}

// The curses attributes and colour pair of a PC attribute. Pairs are made as colours are first
// used, so that a terminal with few pairs (the Linux console has 64) still has all the screen
// needs.
int CursesTerminal::Attributes(uint8_t attr, short& pair) {
  pair = 0;
  if (colour_mode_ == 0) {
    // Without colours, a light background (the input area) shows reversed.
    return ((attr >> 4) & 0x07) == kLightGrey ? A_REVERSE : A_NORMAL;
  }
  const TerminalColours shown = ToTerminalColours(attr, colour_mode_);
  short& slot = pairs_[static_cast<size_t>(shown.background * 16 + shown.foreground)];
  if (slot == 0 && next_pair_ < COLOR_PAIRS) {
    if (init_pair(next_pair_, static_cast<short>(shown.foreground),
                  static_cast<short>(shown.background)) == OK) {
      slot = next_pair_++;
    }
  }
  pair = slot;
  return shown.bold ? A_BOLD : A_NORMAL;
}

void CursesTerminal::Redraw() {
  shown_.Forget();
  too_small_shown_ = false;
  werase(stdscr);
  clearok(curscr, TRUE);
}

void CursesTerminal::Draw(int row, int column, const Cell& cell) {
  short pair = 0;
  const int attrs = Attributes(cell.attr, pair);
  if (locale_shows_[cell.ch]) {
    const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
    cchar_t cc;
    setcchar(&cc, glyph, static_cast<attr_t>(attrs), pair, nullptr);
    mvwadd_wch(stdscr, row - 1, column - 1, &cc);
    return;
  }
  const Cp437Fallback fallback = Cp437FallbackGlyph(cell.ch);
  const chtype glyph = fallback.line_drawing != 0
                           ? NCURSES_ACS(static_cast<unsigned char>(fallback.line_drawing))
                           : static_cast<chtype>(static_cast<unsigned char>(fallback.ascii));
  mvwaddch(stdscr, row - 1, column - 1, glyph | static_cast<chtype>(attrs) | COLOR_PAIR(pair));
}

// In place of the screen while the terminal is too small: what to do, cut to its width.
void CursesTerminal::PresentTooSmall() {
  if (!too_small_shown_) {
    werase(stdscr);
    const std::string message[] = {
        "The terminal is " + std::to_string(COLS) + " by " + std::to_string(LINES) + ".",
        "kxedit needs 80 by 25.",
        "Make the terminal larger to go on.",
        "Ctrl-C leaves without saving.",
    };
    int row = 0;
    for (const std::string& line : message) {
      if (row >= LINES) break;
      mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
    }
    wmove(stdscr, 0, 0);
    too_small_shown_ = true;
  }
  wrefresh(stdscr);
}

void CursesTerminal::Present() {
  if (TooSmall()) {
    PresentTooSmall();
    return;
  }
  shown_.ForEachChanged(screen_, TextScreen::kRows, TextScreen::kColumns,
                        [this](int row, int column, const Cell& cell) { Draw(row, column, cell); });
  wmove(stdscr, screen_.CursorRow() - 1, screen_.CursorColumn() - 1);
  wrefresh(stdscr);
  // beep() rings at once; after the refresh, so that it follows the text it belongs to.
  if (screen_.bells() != bells_) {
    bells_ = screen_.bells();
    beep();
  }
}

}  // namespace kx
