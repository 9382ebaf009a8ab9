#include "files/overlay_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/test_support.h"

namespace kx {
namespace {

// The whole content of `path` as `files` shows it; "(none)" when it cannot be opened.
std::string Content(FileSystem& files, const std::string& path) {
  const int fd = files.Open(path, O_RDONLY, 0);
  if (fd < 0) return "(none)";
  std::string content;
  char buffer[7];  // small, so that reads cross the end of the part still on the disk
  for (ssize_t n; (n = files.Read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
  files.Close(fd);
  return content;
}

void WriteAll(FileSystem& files, int fd, const std::string& text) {
  ASSERT_EQ(files.Write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

class OverlayFileSystemTest : public ::testing::Test {
 protected:
  OverlayFileSystemTest() {
    test::MakeDirectory("dir");
    test::WriteFile("dir/log", "line 1\r\nline 2\r\n\x1a");
    test::WriteFile("dir/game", "0123456789");
    test::WriteFile("dir/other", "0123456789");
    ::chmod(scratch_.path().c_str(), 0777);
    ::chmod("dir", 0777);
  }
  test::ScratchDir scratch_;
  FileSystem& disk_ = RealFileSystem();
};

// Every kind of change the run makes shows through the overlay and nowhere else.
TEST_F(OverlayFileSystemTest, ChangesShowInTheOverlayAndNeverOnTheDisk) {
  OverlayFileSystem overlay(disk_);
  // Appending after cutting the Ctrl-Z, as the logs are.
  int fd = overlay.Open("dir/log", O_RDWR | O_APPEND, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(overlay.Truncate(fd, 16), 0);
  WriteAll(overlay, fd, "line 3\r\n");
  overlay.Close(fd);
  // A file staged unnamed in the folder, named, and renamed over the old one.
  fd = overlay.Open("dir", O_RDWR | O_TMPFILE, 0644);
  ASSERT_GE(fd, 0);
  WriteAll(overlay, fd, "new game");
  ASSERT_EQ(overlay.LinkOpen(fd, "dir/game.kxnew-abcdef"), 0);
  EXPECT_EQ(overlay.LinkOpen(fd, "dir/game.kxnew-abcdef"), -1);
  EXPECT_EQ(errno, EEXIST);
  struct stat staged, renamed;
  ASSERT_EQ(overlay.StatOpen(fd, staged), 0);
  ASSERT_EQ(overlay.Rename("dir/game.kxnew-abcdef", "dir/game"), 0);
  ASSERT_EQ(overlay.Stat("dir/game", renamed), 0);
  EXPECT_EQ(renamed.st_ino, staged.st_ino);
  overlay.Close(fd);
  // A change in the middle of a file of the disk, a new file, a folder and a removal.
  for (const char* name : {"/dir/../dir/./game", "/dir/../dir/./other"}) {
    fd = overlay.Open(scratch_.path() + name, O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(overlay.Seek(fd, 4), 4);
    WriteAll(overlay, fd, "GAME");
    overlay.Close(fd);
  }
  fd = overlay.Open("dir/KX.ERR", O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  WriteAll(overlay, fd, "error");
  overlay.Close(fd);
  ASSERT_EQ(overlay.MakeDirectoryAt(AT_FDCWD, "dir/KXBACKUP", 0700), 0);
  ASSERT_EQ(overlay.Unlink("dir/log"), 0);

  EXPECT_EQ(Content(overlay, "dir/game"), "new GAME");
  EXPECT_EQ(Content(overlay, "dir/other"), "0123GAME89");
  EXPECT_EQ(Content(overlay, "dir/KX.ERR"), "error");
  EXPECT_EQ(Content(overlay, "dir/log"), "(none)");
  EXPECT_EQ(Content(overlay, "dir/game.kxnew-abcdef"), "(none)");
  std::vector<std::string> names = overlay.ListDirectory("dir").value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "KX.ERR", "KXBACKUP", "game", "other"}));

  EXPECT_EQ(test::ReadFile("dir/log"), "line 1\r\nline 2\r\n\x1a");
  EXPECT_EQ(test::ReadFile("dir/game"), "0123456789");
  EXPECT_EQ(test::ReadFile("dir/other"), "0123456789");
  names = disk_.ListDirectory("dir").value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "game", "log", "other"}));
}

TEST_F(OverlayFileSystemTest, AppendsKeepOnlyWhatWasAdded) {
  OverlayFileSystem overlay(disk_);
  const int fd = overlay.Open("dir/log", O_WRONLY | O_APPEND, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(overlay.Truncate(fd, 16), 0);
  WriteAll(overlay, fd, "line 3\r\n");
  overlay.Close(fd);
  EXPECT_EQ(Content(overlay, "dir/log"), "line 1\r\nline 2\r\nline 3\r\n");
  EXPECT_EQ(overlay.BytesHeld(), 8u);
  struct stat st;
  ASSERT_EQ(overlay.Stat("dir/log", st), 0);
  EXPECT_EQ(st.st_size, 24);
}

// What the disk would refuse, the overlay refuses with the errno the disk would give, and what
// the disk allows it allows.
TEST_F(OverlayFileSystemTest, RefusesWhatTheDiskWouldRefuse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user";
  test::MakeDirectory("locked");
  test::WriteFile("locked/file", "x");
  test::WriteFile("dir/readonly", "x");
  ::chmod("dir/readonly", 0444);
  ::chmod("locked", 0555);
  test::MakeDirectory("sticky");
  test::WriteFile("sticky/theirs", "x");
  ::chmod("sticky", 01777);
  struct Case {
    const char* name;
    std::function<int(FileSystem&)> call;
    int error;  // 0 where the disk allows it
  };
  const std::vector<Case> cases = {
      {"write a read-only file", [](FileSystem& f) { return f.Open("dir/readonly", O_RDWR, 0); },
       EACCES},
      {"create in a read-only folder",
       [](FileSystem& f) { return f.Open("locked/new", O_WRONLY | O_CREAT, 0666); }, EACCES},
      {"stage unnamed in a read-only folder",
       [](FileSystem& f) { return f.Open("locked", O_RDWR | O_TMPFILE, 0666); }, EACCES},
      {"rename out of a read-only folder",
       [](FileSystem& f) { return f.Rename("locked/file", "dir/file"); }, EACCES},
      {"remove from a read-only folder", [](FileSystem& f) { return f.Unlink("locked/file"); },
       EACCES},
      {"remove another's file from a sticky folder",
       [](FileSystem& f) { return f.Unlink("sticky/theirs"); }, EPERM},
      {"change another's file's mode", [](FileSystem& f) { return f.ChangeMode("dir/game", 0600); },
       EPERM},
      {"create in a folder open to all",
       [](FileSystem& f) { return f.Open("dir/new", O_WRONLY | O_CREAT, 0666); }, 0},
      {"replace a file in a folder open to all",
       [](FileSystem& f) { return f.Rename("dir/game", "dir/log"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int error = test::RunUnprivileged([&] {
      OverlayFileSystem overlay(disk_);
      return c.call(overlay) >= 0 ? 0 : errno;
    });
    EXPECT_EQ(error, c.error);
  }
  ::chmod("locked", 0755);
  EXPECT_EQ(test::ReadFile("dir/game"), "0123456789");
  EXPECT_FALSE(test::Exists("dir/new"));
}

}  // namespace
}  // namespace kx
