#include "files/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "files/dos_error.h"
#include "files/text_file.h"
#include "tests/test_support.h"

namespace kx {
namespace {

// Kills the test binary when a call hangs, so that a blocking open fails the test instead of
// holding up the whole suite.
class HangGuard {
 public:
  HangGuard() { ::alarm(5); }
  ~HangGuard() { ::alarm(0); }
};

// A FIFO, a directory or a device at a file's name once hung the programs for ever on the open
// (a FIFO without a writer) or read without end (/dev/zero): each open now refuses them at once.
TEST(DosFileTest, OpensOfExistingFilesRefuseAnythingButARegularFile) {
  test::ScratchDir scratch;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  test::MakeDirectory("directory");
  const std::pair<std::string, const char*> names[] = {
      {"fifo", "a FIFO"}, {"directory", "a directory"}, {"/dev/zero", "a character device"}};
  const std::function<void(const std::string&)> opens[] = {
      [](const std::string& p) { DosFile::OpenRead(RealFileSystem(), p); },
      [](const std::string& p) { DosFile::OpenReadWrite(RealFileSystem(), p); },
      [](const std::string& p) { TextReader reader(RealFileSystem(), p); },
  };
  HangGuard guard;
  for (const auto& [path, kind] : names) {
    for (size_t i = 0; i < std::size(opens); ++i) {
      SCOPED_TRACE(path + " by open #" + std::to_string(i));
      // Opening a directory for writing fails in the kernel already, with the same number.
      const std::string report =
          i == 1 && path == "directory"
              ? ""
              : "Runtime error 5: open " + path + " (" + kind + ", not a regular file)";
      const std::string& name = path;
      test::ExpectDosError(
          kAccessDenied, [&] { opens[i](name); }, report);
    }
  }
}

TEST(DosFileTest, RegularFilesAndLinksToThemOpenForBlockingReads) {
  test::ScratchDir scratch;
  test::WriteFile("file", "abc");
  ASSERT_EQ(::symlink("file", "link"), 0);
  for (const char* path : {"file", "link"}) {
    DosFile file = DosFile::OpenReadWrite(RealFileSystem(), path);
    EXPECT_EQ(::fcntl(file.fd(), F_GETFL) & O_NONBLOCK, 0) << path;
    char bytes[3];
    file.ReadExact(bytes, 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
  }
}

TEST(DosFileTest, PresenceTestAndInspectionNeverWaitOnAFifo) {
  test::ScratchDir scratch;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  test::WriteFile("file", "12345");
  ASSERT_EQ(::link("file", "other name"), 0);
  HangGuard guard;
  EXPECT_TRUE(CanOpenReadWrite(RealFileSystem(), "fifo"));
  EXPECT_TRUE(InspectFile(RealFileSystem(), "fifo").found());
  EXPECT_FALSE(InspectFile(RealFileSystem(), "fifo").regular());
  EXPECT_STREQ(FileKindName(InspectFile(RealFileSystem(), "fifo").mode), "a FIFO");

  const FileStatus file = InspectFile(RealFileSystem(), "file");
  EXPECT_TRUE(file.regular());
  EXPECT_EQ(file.size, 5);
  EXPECT_TRUE(file.SameFileAs(InspectFile(RealFileSystem(), "other name")));
  EXPECT_FALSE(file.SameFileAs(InspectFile(RealFileSystem(), "fifo")));
  const FileStatus missing = InspectFile(RealFileSystem(), "missing");
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_FALSE(missing.SameFileAs(InspectFile(RealFileSystem(), "missing")));
}

TEST(DosFileTest, DirectoryAndBaseNameOfAHostPath) {
  EXPECT_EQ(DirectoryOf("SECTORS.DAT"), ".");
  EXPECT_EQ(DirectoryOf("/SECTORS.DAT"), "/");
  EXPECT_EQ(DirectoryOf("bbs/game/SECTORS.DAT"), "bbs/game");
  EXPECT_EQ(BaseNameOf("SECTORS.DAT"), "SECTORS.DAT");
  EXPECT_EQ(BaseNameOf("/SECTORS.DAT"), "SECTORS.DAT");
  EXPECT_EQ(BaseNameOf("bbs/game/SECTORS.DAT"), "SECTORS.DAT");
}

}  // namespace
}  // namespace kx
