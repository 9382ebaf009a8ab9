#include "edit/data_files.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kx::test {
namespace {

TEST(FindDataFileTest, CurrentDirectoryFirstThenTheFallbacksInOrder) {
  ScratchDir dir;
  MakeDirectory("beside");
  MakeDirectory("installed");
  WriteFile("installed/KXEDIT.TXT", "i");
  const std::vector<std::string> dirs = {dir.path() + "/beside", dir.path() + "/installed"};
  EXPECT_EQ(FindDataFile("KXEDIT.TXT", dirs), dir.path() + "/installed/KXEDIT.TXT");
  WriteFile("beside/kxedit.txt", "b");  // matched without regard to case
  EXPECT_EQ(FindDataFile("KXEDIT.TXT", dirs), dir.path() + "/beside/kxedit.txt");
  WriteFile("KXEDIT.TXT", "here");
  EXPECT_EQ(FindDataFile("KXEDIT.TXT", dirs), "KXEDIT.TXT");
  // Found nowhere: the name in the current directory, for the open to report.
  EXPECT_EQ(FindDataFile("KXEDIT.IBM", dirs), "KXEDIT.IBM");
}

}  // namespace
}  // namespace kx::test
