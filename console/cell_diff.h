// What a terminal back-end needs to draw for a frame: the cells of the screen model that
// changed since it last drew them.
#pragma once

#include <array>
#include <optional>

#include "console/screen.h"

namespace kx {

class CellDiff {
 public:
  // Calls `draw(row, column, cell)` (absolute, from 1), in reading order, for each cell of the
  // top-left `shown_rows` by `shown_columns` of `screen` that differs from the one last passed for
  // its place or that has not been passed since the last Forget(); each passed cell counts as
  // shown. Cells outside the area are neither passed nor counted.
  template <class Draw>
  void ForEachChanged(const TextScreen& screen, int shown_rows, int shown_columns, Draw&& draw) {
    for (int row = 1; row <= shown_rows && row <= TextScreen::kRows; ++row) {
      for (int column = 1; column <= shown_columns && column <= TextScreen::kColumns; ++column) {
        const Cell& cell = screen.At(column, row);
        std::optional<Cell>& shown = shown_[Index(row, column)];
        if (shown == cell) continue;
        draw(row, column, cell);
        shown = cell;
      }
    }
  }

  // The terminal shows something else now (cleared, resized, back from a suspension): every
  // cell is passed again.
  void Forget() { shown_.fill(std::nullopt); }

 private:
  static size_t Index(int row, int column) {
    return static_cast<size_t>((row - 1) * TextScreen::kColumns + column - 1);
  }

  std::array<std::optional<Cell>, TextScreen::kColumns * TextScreen::kRows> shown_{};
};

}  // namespace kx
