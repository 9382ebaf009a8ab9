#include "edit/curses_terminal.h"

#include <curses.h>
#include <signal.h>

#include <csignal>
#include <cstring>

#include "common/cp437.h"
#include "common/terminal_colours.h"
#include "edit/curses_keys.h"

namespace kx {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_suspend = 0;

void OnStopSignal(int signal_number) { g_stop_signal = signal_number; }
void OnSuspend(int) { g_suspend = 1; }

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
struct sigaction g_previous[4];
SCREEN* g_screen = nullptr;

void Install(int index, int signal_number) {
  struct sigaction action {};
  action.sa_handler = signal_number == SIGTSTP ? OnSuspend : OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting read returns at once
  sigaction(signal_number, &action, &g_previous[index]);
}

constexpr int kKeyWaitMilliseconds = 200;

}  // namespace

CursesTerminal::CursesTerminal(const TextScreen& screen) : screen_(screen) {
  g_stop_signal = 0;
  g_suspend = 0;
  // Our handlers come first, so ncurses leaves these signals to us.
  for (int i = 0; i < 4; ++i) Install(i, kHandledSignals[i]);
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) {
    for (int i = 0; i < 4; ++i) sigaction(kHandledSignals[i], &g_previous[i], nullptr);
    throw std::runtime_error("this terminal cannot be used for the full screen");
  }
  set_term(g_screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);
  wtimeout(stdscr, kKeyWaitMilliseconds);
  curs_set(1);
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      colour_mode_ = 16;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
          init_pair(static_cast<short>(1 + bg * 16 + fg),
                    static_cast<short>(PcToAnsiBrightColour(fg)),
                    static_cast<short>(PcToAnsiColour(bg)));
        }
      }
    } else if (COLORS >= 8 && COLOR_PAIRS > 64) {
      colour_mode_ = 8;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
          init_pair(static_cast<short>(1 + bg * 8 + fg), static_cast<short>(PcToAnsiColour(fg)),
                    static_cast<short>(PcToAnsiColour(bg)));
        }
      }
    }
  }
  bells_ = screen_.bells();
}

CursesTerminal::~CursesTerminal() {
  endwin();
  delscreen(g_screen);
  g_screen = nullptr;
  for (int i = 0; i < 4; ++i) sigaction(kHandledSignals[i], &g_previous[i], nullptr);
}

int CursesTerminal::rows() const { return LINES; }
int CursesTerminal::columns() const { return COLS; }

int CursesTerminal::ReadKey() {
  if (!pending_.empty()) {
    const int code = pending_.front();
    pending_.pop_front();
    return code;
  }
  Present();
  for (;;) {
    HandleSignals();
    wint_t key = 0;
    const int status = wget_wch(stdscr, &key);
    if (status == ERR) continue;
    if (status == KEY_CODE_YES && key == KEY_RESIZE) {
      Redraw();
      continue;
    }
    const std::vector<int> codes = PcKeyCodes(status, key);
    if (codes.empty()) continue;
    pending_.assign(codes.begin() + 1, codes.end());
    return codes.front();
  }
}

void CursesTerminal::HandleSignals() {
  if (g_stop_signal != 0) throw Interrupted(g_stop_signal);
  if (g_suspend == 0) return;
  g_suspend = 0;
  endwin();
  // Stop for real with the default action, then take the terminal back.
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
  Redraw();
}

int CursesTerminal::Attributes(uint8_t attr, short& pair) const {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  pair = 0;
  if (colour_mode_ == 16) {
    pair = static_cast<short>(1 + bg * 16 + fg);
    return A_NORMAL;
  }
  if (colour_mode_ == 8) {
    pair = static_cast<short>(1 + bg * 8 + (fg & 7));
    return (fg & 8) != 0 ? A_BOLD : A_NORMAL;
  }
  // Without colours, a light background (the input area) shows reversed.
  return bg == kLightGrey ? A_REVERSE : A_NORMAL;
}

void CursesTerminal::Redraw() {
  shown_.fill(std::nullopt);
  clearok(curscr, TRUE);
  Present();
}

void CursesTerminal::Present() {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      const Cell& cell = screen_.At(column, row);
      auto& shown = shown_[(row - 1) * TextScreen::kColumns + column - 1];
      if (shown && *shown == cell) continue;
      short pair = 0;
      const int attrs = Attributes(cell.attr, pair);
      const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, glyph, static_cast<attr_t>(attrs), pair, nullptr);
      mvwadd_wch(stdscr, row - 1, column - 1, &cc);
      shown = cell;
    }
  }
  wmove(stdscr, screen_.CursorRow() - 1, screen_.CursorColumn() - 1);
  wrefresh(stdscr);
  // beep() rings at once; after the refresh, so that it follows the text it belongs to.
  if (screen_.bells() != bells_) {
    bells_ = screen_.bells();
    beep();
  }
}

}  // namespace kx
