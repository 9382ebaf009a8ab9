/*
 * The tests check the screen model through its cells and cursor, and then what a PlainPresenter
 * listening to it prints. They cover window limits, control bytes, and drawings that bypass the
 * text stream.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "console/presenter.h"

namespace kx {
namespace {

TEST(TextScreenTest, WindowWrapsAndScrollsWithinItsCells) {
  TextScreen screen;
  screen.SetWindow(8, 9, 11, 10);  // 4 columns, 2 rows
  screen.SetTextColour(kWhite);
  screen.SetTextBackground(kBlue);
  screen.ClearWindow();
  screen.Write("abcdef");
  EXPECT_EQ(screen.RowText(9), std::string(7, ' ') + "abcd");
  EXPECT_EQ(screen.RowText(10), std::string(7, ' ') + "ef");
  // The cursor stands on the window's last row, so this already scrolls "ef" up to row 9; the next
  // WriteLine replaces it with "gh".
  screen.WriteLine();
  screen.WriteLine("gh");  // scrolls: the window's rows move up, the screen around stays
  EXPECT_EQ(screen.RowText(9), std::string(7, ' ') + "gh");
  EXPECT_EQ(screen.RowText(10), "");
  EXPECT_EQ(screen.At(8, 10).attr, kBlue << 4 | kWhite);
  EXPECT_EQ(screen.At(7, 10).attr, kLightGrey);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 2);
}

TEST(TextScreenTest, CursorIsRelativeToTheWindow) {
  TextScreen screen;
  screen.SetWindow(8, 9, 71, 15);
  screen.GotoXY(3, 2);
  screen.Write("x");
  EXPECT_EQ(screen.At(10, 10).ch, 'x');
  screen.GotoXY(65, 1);  // outside the window: ignored
  EXPECT_EQ(screen.CursorColumn(), 11);
}

TEST(TextScreenTest, ControlBytesActOrShowAsGlyphs) {
  TextScreen screen;
  // The literal is split after \x08 because the following c would otherwise be read as another
  // hexadecimal digit.
  screen.Write(
      "a\a\a\x1b[1mb\x08"
      "c\rd");
  EXPECT_EQ(screen.bells(), 2);
  // The backspace lets c replace b, and the carriage return lets d replace a.
  EXPECT_EQ(screen.RowText(1), "d\x1b[1mc");
}

TEST(TextScreenTest, PutTextNeitherScrollsNorMovesTheCursor) {
  TextScreen screen;
  // Columns 75 to 80 hold six characters; the other four are cut.
  screen.PutText(75, 25, "0123456789");
  EXPECT_EQ(screen.RowText(25), std::string(74, ' ') + "012345");
  EXPECT_EQ(screen.RowText(1), "");
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(PlainPresenterTest, PrintsTextInOrderAsUtf8WithoutBellsOrDrawings) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  {
    TextScreen screen;
    PlainPresenter presenter(out);
    screen.SetListener(&presenter);
    screen.PutText(1, 2, "start screen");
    screen.Write("Searching..@93 ");
    screen.WriteLine("Found it!");
    screen.WriteLine("\xB0\x1b[2J\a\a");
    presenter.Finish();
  }
  // Closing the stream brings buffer and size up to date, so it must come before they are read.
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, size), "Searching..@93 Found it!\n\u2591\u2190[2J\n");
  std::free(buffer);
}

}  // namespace
}  // namespace kx
