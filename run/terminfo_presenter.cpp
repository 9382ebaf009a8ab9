#include "run/terminfo_presenter.h"

#include <curses.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "console/caught_signals.h"
#include "console/cell_diff.h"
#include "console/cp437_output.h"
#include "console/stop_request.h"
#include "console/terminal_colours.h"

namespace kx {

namespace {

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

// Set by SIGWINCH: the terminal's size changed, and what it shows with it.
volatile sig_atomic_t g_resized = 0;

void NoteResize(int) { g_resized = 1; }

// The size of the terminal on `fd`: columns and rows, or nothing where the driver knows none.
std::optional<std::pair<int, int>> WindowSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return std::pair<int, int>{size.ws_col, size.ws_row};
}

// What a terminal smaller than the screen is told, with its line end.
std::string SmallTerminalNotice(int width, int height) {
  return "kxkorvex: the terminal is " + std::to_string(width) + " by " + std::to_string(height) +
         "; the run's screen needs 80 by 25, so its lines are printed as plain text.\n";
}

// tputs hands over its output one character at a time, with no room for a target; this is it.
std::string* g_tputs_target = nullptr;

int AppendToTarget(int c) {
  g_tputs_target->push_back(static_cast<char>(c));
  return c;
}

// A capability's string as the terminal must get it: its padding ("$<5>") turned into the
// delay the terminal needs, or dropped where the line's speed needs none. Only capabilities
// go through here: text from a file may hold "$<" too, and is written as it is.
std::string Padded(const char* capability) {
  std::string out;
  if (capability == nullptr || *capability == '\0') return out;
  g_tputs_target = &out;
  tputs(capability, 1, AppendToTarget);
  g_tputs_target = nullptr;
  return out;
}

std::string Padded(const std::string& capability) { return Padded(capability.c_str()); }

class TerminfoPresenter final : public Presenter {
 public:
  TerminfoPresenter(const TextScreen& screen, int fd) : screen_(screen), fd_(fd) {
    cup_ = Capability("cup");
    setaf_ = Capability("setaf");
    setab_ = Capability("setab");
    // The plain capabilities are kept as the terminal gets them; the ones with parameters
    // are filled in first and padded each time.
    sgr0_ = Padded(Capability("sgr0"));
    bold_ = Padded(Capability("bold"));
    clear_ = Padded(Capability("clear"));
    no_margins_ = Padded(Capability("rmam"));
    margins_ = Padded(Capability("smam"));
    insert_mode_ = Padded(Capability("smir"));
    end_insert_mode_ = Padded(Capability("rmir"));
    insert_one_ = Padded(Capability("ich1"));
    if (insert_one_.empty() && !Capability("ich").empty()) {
      insert_one_ = Padded(tiparm(Capability("ich").c_str(), 1));
    }
    auto_margins_ = tigetflag("am") > 0;
    bell_ = Padded(Capability("bel"));
    if (bell_.empty()) bell_.push_back('\a');
    colours_ = tigetnum("colors");
    // A terminal whose character set is not UTF-8 gets each glyph as its ASCII look-alike.
    form_ = TextFormFor(fd_);
    ReadSize();
    // A signal that ends the program puts the colours back first. One ignored at start (nohup)
    // stays ignored. A run replaces these with its own while it works (StopSignals).
    SetTerminalReset(fd_, sgr0_ + "\r\n");
    caught_.emplace(std::initializer_list<CaughtSignals::Catch>{{SIGINT, ResetTerminalAndDie},
                                                                {SIGTERM, ResetTerminalAndDie},
                                                                {SIGHUP, ResetTerminalAndDie},
                                                                {SIGQUIT, ResetTerminalAndDie}},
                    CaughtSignals::Ignored::kKeep);
    g_resized = 0;
    resize_.emplace(std::initializer_list<CaughtSignals::Catch>{{SIGWINCH, NoteResize}});
  }

  // The terminal's entry, read by setupterm for this presenter, goes with it.
  ~TerminfoPresenter() override {
    resize_.reset();
    caught_.reset();
    SetTerminalReset(-1, {});
    del_curterm(terminal_);
  }
  TerminfoPresenter(const TerminfoPresenter&) = delete;
  TerminfoPresenter& operator=(const TerminfoPresenter&) = delete;

  bool usable() const { return !cup_.empty(); }

  void OnText(std::string_view cp437) override {
    if (!full_screen_) Emit(Cp437ForStream(cp437, form_));
  }

  void OnLineEnd() override {
    if (!full_screen_) Emit("\r\n");
  }

  // In full-screen mode the text a bell follows is drawn only by the next refresh; the bell
  // waits for it, so that it rings after that text and not before.
  void OnBell() override {
    if (full_screen_) Refresh();
    Emit(bell_);
  }

  void OnClear() override {
    if (full_screen_) return;
    Poll();
    full_screen_ = true;
    Emit(sgr0_ + clear_);
    shown_.Forget();
  }

  void OnChanged() override {
    if (g_resized != 0) return Poll();
    if (full_screen_) Refresh();
  }

  // After a resize the terminal shows what it kept of the screen, cut or moved about: the whole
  // screen is drawn again from the model, as much of it as the new size holds.
  void Poll() override {
    if (g_resized == 0) return;
    g_resized = 0;
    ReadSize();
    if (!full_screen_) return;
    Emit(sgr0_ + clear_);
    shown_.Forget();
    Refresh();
  }

  void Finish() override {
    if (full_screen_) {
      Refresh();
      // The shell goes on below the screen; on a terminal of just 25 rows, on its last row,
      // since a line feed there would scroll the screen away by one row.
      Emit(sgr0_ + Cursor(std::min(rows_, TextScreen::kRows + 1) - 1, 0));
    } else {
      Emit(sgr0_);
    }
  }

 private:
  void Emit(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // The cursor's move to a row and column counted from 0.
  std::string Cursor(int row, int column) const {
    return Padded(tiparm(cup_.c_str(), row, column));
  }

  std::string Colours(uint8_t attr) const {
    if (colours_ < 8 || setaf_.empty() || setab_.empty()) return {};
    const TerminalColours shown = ToTerminalColours(attr, colours_);
    std::string out = sgr0_;
    if (shown.bold) out += bold_;
    out += Padded(tiparm(setaf_.c_str(), shown.foreground));
    out += Padded(tiparm(setab_.c_str(), shown.background));
    return out;
  }

  void ReadSize() {
    if (const auto size = WindowSize(fd_)) std::tie(columns_, rows_) = *size;
  }

  // Whether the bottom-right cell of the terminal can be written without the terminal scrolling
  // up: it has no automatic margins, it can switch them off, or it can insert a character.
  bool WritesLastCell() const {
    return !auto_margins_ || (!no_margins_.empty() && !margins_.empty()) || !insert_one_.empty() ||
           (!insert_mode_.empty() && !end_insert_mode_.empty());
  }

  // The terminal's bottom-right cell, at `row` and `column`, written the way its description
  // allows: with the automatic margins off, or by writing the cell's character one to the left
  // and inserting the character of that cell before it.
  void AppendLastCell(std::string& out, int row, int column, const Cell& cell,
                      std::optional<uint8_t>& attr) const {
    auto glyph = [&](const Cell& c) {
      if (attr != c.attr) {
        out += Colours(c.attr);
        attr = c.attr;
      }
      AppendCp437Glyph(out, c.ch, form_);
    };
    out += Cursor(row - 1, column - 1);
    if (!auto_margins_) return glyph(cell);
    if (!no_margins_.empty() && !margins_.empty()) {
      out += no_margins_;
      glyph(cell);
      out += margins_;
      return;
    }
    if (column < 2) return;
    out += Cursor(row - 1, column - 2);
    glyph(cell);
    out += Cursor(row - 1, column - 2);
    const Cell& before = screen_.At(column - 1, row);
    if (!insert_one_.empty()) {
      out += insert_one_;
      glyph(before);
    } else {
      out += insert_mode_;
      glyph(before);
      out += end_insert_mode_;
    }
  }

  void Refresh() {
    std::string out;
    std::optional<uint8_t> attr;
    int at_row = -1, at_column = -1;
    const int last_row = std::min(rows_, TextScreen::kRows);
    const int last_column = std::min(columns_, TextScreen::kColumns);
    shown_.ForEachChanged(screen_, last_row, last_column,
                          [&](int row, int column, const Cell& cell) {
                            // Written as any other, the terminal's last cell would scroll it.
                            if (row == rows_ && column == columns_) {
                              if (WritesLastCell()) AppendLastCell(out, row, column, cell, attr);
                              at_row = -1;
                              return;
                            }
                            if (row != at_row || column != at_column)
                              out += Cursor(row - 1, column - 1);
                            if (attr != cell.attr) {
                              out += Colours(cell.attr);
                              attr = cell.attr;
                            }
                            AppendCp437Glyph(out, cell.ch, form_);
                            at_row = row;
                            at_column = column + 1;
                          });
    const int cursor_row = screen_.CursorRow(), cursor_column = screen_.CursorColumn();
    if (cursor_row <= last_row && cursor_column <= last_column) {
      out += Cursor(cursor_row - 1, cursor_column - 1);
    }
    Emit(out);
  }

  const TextScreen& screen_;
  int fd_;
  TERMINAL* terminal_ = cur_term;
  std::string cup_, setaf_, setab_;         // with parameters: as in the terminfo entry
  std::string sgr0_, bold_, clear_, bell_;  // padded, ready to write
  std::string no_margins_, margins_, insert_mode_, end_insert_mode_, insert_one_;
  bool auto_margins_ = true;
  int colours_ = 0;
  TextForm form_ = TextForm::kUtf8;
  int columns_ = TextScreen::kColumns;
  int rows_ = TextScreen::kRows;
  bool full_screen_ = false;
  CellDiff shown_;
  std::optional<CaughtSignals> caught_;  // last: the reset sequence is ready before a signal
  std::optional<CaughtSignals> resize_;
};

}  // namespace

std::unique_ptr<Presenter> MakeTerminfoPresenter(const TextScreen& screen, int fd) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return nullptr;
  auto presenter = std::make_unique<TerminfoPresenter>(screen, fd);
  if (!presenter->usable()) return nullptr;
  return presenter;
}

std::unique_ptr<Presenter> MakeRunPresenter(const TextScreen& screen) {
  if (!::isatty(STDOUT_FILENO)) return std::make_unique<PlainPresenter>(stdout);
  auto presenter = MakeTerminfoPresenter(screen, STDOUT_FILENO);
  if (presenter == nullptr) return std::make_unique<PlainPresenter>(stdout);
  const auto size = WindowSize(STDOUT_FILENO);
  if (size && (size->first < TextScreen::kColumns || size->second < TextScreen::kRows)) {
    // Drawn on a smaller terminal, the screen would be cut and its last rows overwrite each
    // other: its lines are printed instead, as without a terminal.
    WriteMessage(stderr, SmallTerminalNotice(size->first, size->second));
    return std::make_unique<PlainPresenter>(stdout);
  }
  return presenter;
}

}  // namespace kx
