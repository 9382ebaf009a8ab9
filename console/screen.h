// A model of the PC's 80 by 25 colour text screen: cells of code page 437 bytes and colour
// attributes, a text window in which output wraps and scrolls, a cursor relative to the window.
// Programs draw only into this model; presenters show it on a terminal or as plain lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// PC text attribute colours.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightCyan = 11,
  kYellow = 14,
  kWhite = 15,
};

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kLightGrey;  // background << 4 | foreground
  bool operator==(const Cell&) const = default;
};

// Told of everything written, in order, so that a presenter can show it.
class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void OnText(std::string_view /*cp437*/) {}  // printable text at the cursor
  virtual void OnLineEnd() {}                         // a line feed
  virtual void OnBell() {}
  virtual void OnClear() {}    // a window was cleared
  virtual void OnChanged() {}  // after every change of cells, cursor or colours
};

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen();

  void SetListener(ScreenListener* listener) { listener_ = listener; }

  // Sets the text window in absolute columns and rows from 1 and puts the cursor at its
  // top-left corner. A window that does not fit the screen is ignored.
  void SetWindow(int left, int top, int right, int bottom);
  // Moves the cursor to a column and row of the window; a place outside it is ignored.
  void GotoXY(int column, int row);
  void SetTextColour(int foreground);      // 0-15
  void SetTextBackground(int background);  // 0-7
  // Fills the window with blanks in the current colours and puts the cursor at its corner.
  void ClearWindow();

  // Writes text at the cursor. Bytes 7 (bell), 8 (backspace), 10 (line feed) and 13 (carriage
  // return) act as on the PC; every other byte is shown as its glyph. Text wraps at the
  // window's right edge and the window scrolls up at its bottom.
  void Write(std::string_view cp437);
  void WriteLine(std::string_view cp437 = {});
  void Bell();
  // Puts text into the cells from an absolute column and row, every byte as its glyph, cut at
  // the screen's right edge; the cursor and the window stay as they are. Presenters are told
  // of the change but not of the text, so plain output leaves such drawings out.
  void PutText(int column, int row, std::string_view cp437);

  // Cells by absolute column and row from 1.
  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }
  // The characters of an absolute row, trailing blanks removed.
  std::string RowText(int row) const;

  int WhereX() const { return cursor_x_; }  // relative to the window
  int WhereY() const { return cursor_y_; }
  int CursorColumn() const { return left_ + cursor_x_ - 1; }  // absolute
  int CursorRow() const { return top_ + cursor_y_ - 1; }
  uint8_t attr() const { return attr_; }
  int bells() const { return bells_; }
  int window_left() const { return left_; }
  int window_top() const { return top_; }
  int window_right() const { return right_; }
  int window_bottom() const { return bottom_; }

 private:
  void PutChar(uint8_t ch);
  void LineFeed();
  void ScrollUp();
  void Changed();

  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int cursor_x_ = 1, cursor_y_ = 1;
  uint8_t attr_ = kLightGrey;
  int bells_ = 0;
  ScreenListener* listener_ = nullptr;
};

}  // namespace kx
