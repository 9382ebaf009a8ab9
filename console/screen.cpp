/*
 * Output changes the cell grid first and then tells the listener, so a presenter that looks back
 * at the screen finds the step already done. Write splits text into printable runs and control
 * bytes; PutChar stores each glyph, and LineFeed moves down or scrolls at the window's bottom. The
 * cursor is kept relative to the window, and the window's corner is added only when a cell is
 * addressed.
 */
#include "console/screen.h"

namespace kx {

TextScreen::TextScreen() {
  for (auto& row : cells_) row.fill(Cell{});
}

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursor_x_ = 1;
  cursor_y_ = 1;
  Changed();
}

void TextScreen::GotoXY(int column, int row) {
  // The window's width bounds the column: from 8 to 71 there are 64 columns, so column 65 is
  // ignored.
  if (column < 1 || row < 1 || column > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  cursor_x_ = column;
  cursor_y_ = row;
  Changed();
}

void TextScreen::SetTextColour(int foreground) {
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | (foreground & 0x0F));
}

void TextScreen::SetTextBackground(int background) {
  attr_ = static_cast<uint8_t>((attr_ & 0x0F) | ((background & 0x07) << 4));
}

void TextScreen::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      cells_[row - 1][column - 1] = Cell{' ', attr_};
    }
  }
  cursor_x_ = 1;
  cursor_y_ = 1;
  if (listener_ != nullptr) listener_->OnClear();
  Changed();
}

void TextScreen::Write(std::string_view text) {
  size_t run_start = 0;
  // Reports the glyphs since the last control byte. Empty runs are dropped, so two bells in a row
  // give two OnBell calls and no text between them.
  auto flush_run = [&](size_t end) {
    if (listener_ != nullptr && end > run_start) {
      listener_->OnText(text.substr(run_start, end - run_start));
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<uint8_t>(text[i]);
    if (ch != 7 && ch != 8 && ch != 10 && ch != 13) {
      PutChar(ch);
      continue;
    }
    flush_run(i);
    run_start = i + 1;
    switch (ch) {
      case 7:
        ++bells_;
        if (listener_ != nullptr) listener_->OnBell();
        break;
      case 8:
        if (cursor_x_ > 1) --cursor_x_;
        break;
      case 10:
        // Only the row changes here; the column stays until a carriage return, whereas WriteLine
        // resets it itself.
        LineFeed();
        if (listener_ != nullptr) listener_->OnLineEnd();
        break;
      case 13:
        cursor_x_ = 1;
        break;
    }
  }
  flush_run(text.size());
  Changed();
}

void TextScreen::WriteLine(std::string_view text) {
  Write(text);
  cursor_x_ = 1;
  LineFeed();
  if (listener_ != nullptr) listener_->OnLineEnd();
  Changed();
}

void TextScreen::Bell() { Write("\a"); }

void TextScreen::PutText(int column, int row, std::string_view text) {
  if (row < 1 || row > kRows || column < 1) return;
  for (const char c : text) {
    if (column > kColumns) break;
    cells_[row - 1][column - 1] = Cell{static_cast<uint8_t>(c), attr_};
    ++column;
  }
  Changed();
}

std::string TextScreen::RowText(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row - 1]) text += static_cast<char>(cell.ch);
  // A blank row gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void TextScreen::PutChar(uint8_t ch) {
  cells_[CursorRow() - 1][CursorColumn() - 1] = Cell{ch, attr_};
  // Wrapping happens as soon as the last column is filled, which keeps the cursor inside the
  // window. The listener gets no OnLineEnd for it.
  if (++cursor_x_ > right_ - left_ + 1) {
    cursor_x_ = 1;
    LineFeed();
  }
}

void TextScreen::LineFeed() {
  if (cursor_y_ < bottom_ - top_ + 1) {
    ++cursor_y_;
  } else {
    ScrollUp();
  }
}

void TextScreen::ScrollUp() {
  for (int row = top_; row < bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      // Index `row` is the row below, as indices start at 0; going downwards copies each row
      // before it is overwritten.
      cells_[row - 1][column - 1] = cells_[row][column - 1];
    }
  }
  for (int column = left_; column <= right_; ++column) {
    cells_[bottom_ - 1][column - 1] = Cell{' ', attr_};
  }
}

void TextScreen::Changed() {
  if (listener_ != nullptr) listener_->OnChanged();
}

}  // namespace kx
