#include "edit/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

TEST(FindDataFileTest, CurrentDirectoryFirstThenTheFallbacksInOrder) {
  ScratchDir dir;
  MakeDirectory("beside");
  MakeDirectory("installed");
  WriteFile("installed/KXEDIT.TXT", "i");
  const std::vector<std::string> dirs = {dir.path() + "/beside", dir.path() + "/installed"};
  EXPECT_EQ(FindDataFile(RealFileSystem(), "KXEDIT.TXT", dirs),
            dir.path() + "/installed/KXEDIT.TXT");
  WriteFile("beside/kxedit.txt", "b");  // matched without regard to case
  EXPECT_EQ(FindDataFile(RealFileSystem(), "KXEDIT.TXT", dirs), dir.path() + "/beside/kxedit.txt");
  WriteFile("KXEDIT.TXT", "here");
  EXPECT_EQ(FindDataFile(RealFileSystem(), "KXEDIT.TXT", dirs), "KXEDIT.TXT");
  // Found nowhere: the name in the current directory, for the open to report.
  EXPECT_EQ(FindDataFile(RealFileSystem(), "KXEDIT.IBM", dirs), "KXEDIT.IBM");
}

// The search and its message look at the file system they are given, not at the process's own
// current directory.
TEST(FindDataFileTest, LooksThroughTheFileSystemItIsGiven) {
  ScratchDir dir;
  MakeDirectory("tree");
  WriteFile("tree/KXEDIT.TXT", "t");
  FaultyFileSystem files(dir.path() + "/tree");
  EXPECT_EQ(FindDataFile(files, "kxedit.txt", {}), "KXEDIT.TXT");
  EXPECT_EQ(FindDataFile(RealFileSystem(), "kxedit.txt", {}), "kxedit.txt");
  EXPECT_EQ(PlacesLookedFor(files, "KXEDIT.IBM", {}),
            "KXEDIT.IBM was looked for in the current directory (" + dir.path() + "/tree).");
}

// Without /proc (a chroot, a small container) the editor did not find the files beside it.
TEST(ProgramDirectoryTest, FoundFromArgvZeroThroughItsPathOrPathAndItsLinks) {
  ScratchDir dir;
  MakeDirectory("opt");
  MakeDirectory("bin");
  WriteFile("opt/kxedit", "");
  ASSERT_EQ(::chmod("opt/kxedit", 0755), 0);
  ASSERT_EQ(::symlink("../opt/kxedit", "bin/kxedit"), 0);
  WriteFile("bin/notrun", "");  // not executable
  const std::string opt = dir.path() + "/opt";
  EXPECT_EQ(ProgramDirectoryFromName(RealFileSystem(), "opt/kxedit", nullptr), opt);
  EXPECT_EQ(ProgramDirectoryFromName(RealFileSystem(), "./bin/kxedit", nullptr),
            opt);  // the link resolved
  const std::string path = "/nonexistent::" + dir.path() + "/bin";
  EXPECT_EQ(ProgramDirectoryFromName(RealFileSystem(), "kxedit", path.c_str()), opt);
  EXPECT_EQ(ProgramDirectoryFromName(RealFileSystem(), "notrun", path.c_str()), "");
  EXPECT_EQ(ProgramDirectoryFromName(RealFileSystem(), "kxedit", nullptr), "");
  EXPECT_EQ(ProgramDirectoryFromName(RealFileSystem(), "missing/kxedit", path.c_str()), "");
  EXPECT_EQ(ProgramDirectoryFromName(RealFileSystem(), "", path.c_str()), "");
}

TEST(ProgramDirectoryTest, ThePlacesLookedAreNamedInOrder) {
  ScratchDir dir;
  EXPECT_EQ(
      PlacesLookedFor(RealFileSystem(), "KXEDIT.IBM", {"/a", "/b"}),
      "KXEDIT.IBM was looked for in the current directory (" + dir.path() + "), in /a and in /b.");
  const std::vector<std::string> dirs = EditorDataDirectories(RealFileSystem(), "kxedit");
  ASSERT_GE(dirs.size(), 1u);
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), dirs.back()), 1);
}

}  // namespace
}  // namespace kx::test
