/*
 * Draws successive frames of a screen through one CellDiff and compares the cells it passes on
 * with those expected, in order. The diff remembers what was shown from one Frame call to the
 * next, so each result depends on the frames before it.
 */
#include "console/cell_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kx {
namespace {

struct Drawn {
  int row, column;
  Cell cell;
  bool operator==(const Drawn&) const = default;
};

std::vector<Drawn> Frame(CellDiff& diff, const TextScreen& screen, int rows = TextScreen::kRows,
                         int columns = TextScreen::kColumns) {
  std::vector<Drawn> drawn;
  diff.ForEachChanged(screen, rows, columns, [&](int row, int column, const Cell& cell) {
    drawn.push_back({row, column, cell});
  });
  return drawn;
}

TEST(CellDiffTest, TheFirstFrameDrawsEveryCellAndAnUnchangedOneNone) {
  TextScreen screen;
  CellDiff diff;
  // A fresh screen holds only blank cells, yet all are passed, since a place with nothing shown
  // yet equals no cell.
  const std::vector<Drawn> first = Frame(diff, screen);
  ASSERT_EQ(first.size(), size_t{TextScreen::kRows * TextScreen::kColumns});
  EXPECT_EQ(first.front(), (Drawn{1, 1, Cell{}}));
  EXPECT_EQ(first[1], (Drawn{1, 2, Cell{}}));  // reading order
  EXPECT_EQ(first.back(), (Drawn{TextScreen::kRows, TextScreen::kColumns, Cell{}}));
  EXPECT_TRUE(Frame(diff, screen).empty());
}

TEST(CellDiffTest, OnlyTheChangedCellsAreDrawnAndForgetDrawsAllAgain) {
  TextScreen screen;
  CellDiff diff;
  // Marks every cell as shown; without this frame the next one would pass the whole screen.
  Frame(diff, screen);
  screen.PutText(79, 3, "ab");
  screen.SetTextColour(kYellow);
  screen.PutText(5, 5, " ");  // a blank in a new colour is a change too
  screen.PutText(1, 25, "c");
  const uint8_t yellow = kYellow | (kBlack << 4);
  // PutText takes the column first and Drawn the row, so PutText(79, 3) shows up here as {3, 79}.
  EXPECT_EQ(Frame(diff, screen), (std::vector<Drawn>{{3, 79, Cell{'a', kLightGrey}},
                                                     {3, 80, Cell{'b', kLightGrey}},
                                                     {5, 5, Cell{' ', yellow}},
                                                     {25, 1, Cell{'c', yellow}}}));
  diff.Forget();
  EXPECT_EQ(Frame(diff, screen).size(), size_t{TextScreen::kRows * TextScreen::kColumns});
}

TEST(CellDiffTest, CellsOutsideASmallTerminalWaitUntilItGrows) {
  TextScreen screen;
  CellDiff diff;
  EXPECT_EQ(Frame(diff, screen, 2, 3).size(), size_t{6});
  screen.PutText(2, 2, "x");
  screen.PutText(10, 10, "y");
  // The y at row 10 lies outside the 2 by 3 area, so it is not counted as shown and waits for the
  // larger frame.
  EXPECT_EQ(Frame(diff, screen, 2, 3), (std::vector<Drawn>{{2, 2, Cell{'x', kLightGrey}}}));
  const std::vector<Drawn> grown = Frame(diff, screen);
  EXPECT_EQ(grown.size(), size_t{TextScreen::kRows * TextScreen::kColumns - 6});
  EXPECT_NE(std::find(grown.begin(), grown.end(), Drawn{10, 10, Cell{'y', kLightGrey}}),
            grown.end());
}

}  // namespace
}  // namespace kx
