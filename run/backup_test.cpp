#include "run/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/dos_error.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kNight = 1798151112;  // a fixed moment; names follow local time

struct Tree {
  ScratchDir scratch;
  std::string folder = scratch.path() + "/KXBACKUP";
  std::string sector = scratch.path() + "/SECTORS.DAT";
  std::string settings = scratch.path() + "/GAME CFG\x01";  // a blank and a control code
  std::string missing = scratch.path() + "/KXBLK.SEC";

  Tree() {
    WriteFile(sector, "sector records");
    WriteFile(settings, "settings");
  }
  std::vector<GameFile> Files() const {
    return {{"sector", sector}, {"settings", settings}, {"black-hole", missing}};
  }
};

ino_t InodeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(BackupTest, GenerationLinksTheFilesAndReadsBackAsWritten) {
  Tree tree;
  const Generation made = MakeGeneration(tree.folder, tree.Files(), kNight);
  EXPECT_EQ(ListGenerations(tree.folder), std::vector<std::string>{made.name});
  EXPECT_EQ(made.folder, tree.folder + "/" + made.name);
  ASSERT_EQ(made.entries.size(), 3u);
  // A file the run replaces by rename is kept as a link: the same file, no copy.
  EXPECT_EQ(InodeOf(StoredPath(made, made.entries[0])), InodeOf(tree.sector));
  EXPECT_EQ(made.entries[0].kept, StateOf(tree.sector));
  EXPECT_EQ(made.entries[0].before->inode, InodeOf(tree.sector));
  EXPECT_FALSE(made.entries[2].before.has_value());
  EXPECT_TRUE(made.entries[2].stored.empty());

  const Generation read = ReadGeneration(tree.folder, made.name);
  ASSERT_EQ(read.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.entries[i].role, made.entries[i].role);
    EXPECT_EQ(read.entries[i].path, made.entries[i].path);
    EXPECT_EQ(read.entries[i].stored, made.entries[i].stored);
    EXPECT_EQ(read.entries[i].before, made.entries[i].before);
    EXPECT_EQ(read.entries[i].kept, made.entries[i].kept);
  }
  EXPECT_FALSE(read.after.has_value());
  EXPECT_FALSE(read.undone);
}

TEST(BackupTest, RunEndTurnsALinkTheRunDidNotReplaceIntoACopy) {
  Tree tree;
  Generation generation = MakeGeneration(tree.folder, tree.Files(), kNight);
  // The run replaces the sector file by rename and stops before it gets to the settings.
  WriteFile(tree.sector + ".new", "new records");
  fs::rename(tree.sector + ".new", tree.sector);
  RecordRunEnd(generation);

  const std::string kept_settings = StoredPath(generation, generation.entries[1]);
  EXPECT_NE(InodeOf(kept_settings), InodeOf(tree.settings));
  const Generation read = ReadGeneration(tree.folder, generation.name);
  ASSERT_TRUE(read.after.has_value());
  EXPECT_EQ((*read.after)[0], StateOf(tree.sector));
  EXPECT_EQ((*read.after)[1], StateOf(tree.settings));
  EXPECT_TRUE(SameKept(read.entries[1].kept, StateOf(kept_settings)));

  // The game now writes the settings in place; the backup keeps what the run found.
  WriteFile(tree.settings, "played");
  EXPECT_NE(StateOf(tree.settings), (*read.after)[1]);
  EXPECT_EQ(ReadFile(kept_settings), "settings");
  EXPECT_EQ(ReadFile(StoredPath(generation, generation.entries[0])), "sector records");
  RecordUndone(generation);
  EXPECT_TRUE(ReadGeneration(tree.folder, generation.name).undone);
}

TEST(BackupTest, TwelveRunsKeepTheNewestGenerations) {
  Tree tree;
  std::vector<std::string> made;
  for (int run = 0; run < 12; ++run) {
    // Two runs in one second get a number; the order stays the order of the runs.
    const Generation generation = MakeGeneration(tree.folder, tree.Files(), kNight + run / 2 * 60);
    PruneGenerations(generation, 7);
    made.push_back(generation.name);
  }
  EXPECT_EQ(made[1], made[0] + "-2");
  const std::vector<std::string> left(made.end() - 7, made.end());
  EXPECT_EQ(ListGenerations(tree.folder), left);
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.folder), fs::directory_iterator()), 7);
  PruneGenerations(MakeGeneration(tree.folder, tree.Files(), kNight + 3600), 2);
  EXPECT_EQ(ListGenerations(tree.folder).size(), 2u);
}

// Runs quicker than a second took the name of a pruned generation, sorted first and were pruned
// at once; a clock that went back does the same.
TEST(BackupTest, NewGenerationIsAlwaysTheNewest) {
  Tree tree;
  for (const std::time_t when : {kNight, kNight, kNight, kNight, kNight - 86400}) {
    const Generation made = MakeGeneration(tree.folder, tree.Files(), when);
    PruneGenerations(made, 2);
    EXPECT_EQ(ListGenerations(tree.folder).back(), made.name);
  }
}

TEST(BackupTest, HalfMadeGenerationIsNeitherListedNorKept) {
  Tree tree;
  MakeDirectory(tree.folder);
  MakeDirectory(tree.folder + "/.partial-20261224-010203");
  WriteFile(tree.folder + "/.partial-20261224-010203/SECTORS.DAT", "torn");
  MakeDirectory(tree.folder + "/notes");  // the sysop's own folder is left alone
  EXPECT_TRUE(ListGenerations(tree.folder).empty());
  MakeGeneration(tree.folder, tree.Files(), kNight);
  EXPECT_FALSE(Exists(tree.folder + "/.partial-20261224-010203"));
  EXPECT_TRUE(Exists(tree.folder + "/notes"));
  EXPECT_EQ(ListGenerations(tree.folder).size(), 1u);
}

TEST(BackupTest, LinkedGameFileIsCopiedNotFollowed) {
  Tree tree;
  const std::string real = tree.scratch.path() + "/real.dat";
  WriteFile(real, "through a link");
  fs::create_symlink(real, tree.sector + ".lnk");
  const Generation made = MakeGeneration(tree.folder, {{"sector", tree.sector + ".lnk"}}, kNight);
  const std::string kept = StoredPath(made, made.entries[0]);
  EXPECT_FALSE(fs::is_symlink(kept));
  EXPECT_NE(InodeOf(kept), InodeOf(real));
  EXPECT_EQ(ReadFile(kept), "through a link");
}

TEST(BackupTest, FileOnAnotherFileSystemIsCopied) {
  Tree tree;
  struct stat shm, here;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tree.scratch.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "needs /dev/shm on another file system than the scratch folder";
  }
  const std::string other = "/dev/shm/kxbackup_test." + std::to_string(::getpid());
  WriteFile(other, "elsewhere");
  const Generation made = MakeGeneration(tree.folder, {{"sector", other}}, kNight);
  EXPECT_EQ(ReadFile(StoredPath(made, made.entries[0])), "elsewhere");
  EXPECT_NE(made.entries[0].kept->device, made.entries[0].before->device);
  fs::remove(other);
}

TEST(BackupTest, FolderThatIsALinkOrOpenToOthersIsRefused) {
  Tree tree;
  MakeDirectory(tree.scratch.path() + "/elsewhere");
  fs::create_symlink(tree.scratch.path() + "/elsewhere", tree.folder);
  EXPECT_THROW(MakeGeneration(tree.folder, tree.Files(), kNight), Refusal);
  EXPECT_TRUE(fs::is_empty(tree.scratch.path() + "/elsewhere"));

  fs::remove(tree.folder);
  MakeDirectory(tree.folder);
  ::chmod(tree.folder.c_str(), 0777);
  EXPECT_THROW(MakeGeneration(tree.folder, tree.Files(), kNight), Refusal);

  // A folder another user owns, in a directory of ours: only root can plant one to test it.
  if (::geteuid() == 0) {
    ::chmod(tree.folder.c_str(), 0700);
    ASSERT_EQ(::chown(tree.folder.c_str(), 65534, 65534), 0);
    EXPECT_THROW(MakeGeneration(tree.folder, tree.Files(), kNight), Refusal);
    EXPECT_THROW(ListGenerations(tree.folder), Refusal);
  }
}

// The rename of a flushed generation is not waited for: a generation found whole under its
// temporary name (a run stopped after the flush, a rename lost with the machine) takes its own
// name, while one a run left half made, without its record, goes.
TEST(BackupTest, WholeGenerationLeftUnderItsTemporaryNameTakesItsName) {
  Tree tree;
  const Generation whole = MakeGeneration(tree.folder, tree.Files(), kNight);
  fs::rename(whole.folder, tree.folder + "/.partial-" + whole.name);
  const std::string half = tree.folder + "/.partial-20000101-000000";
  fs::create_directory(half);
  WriteFile(half + "/SECTORS.DAT", "sector records");

  EXPECT_EQ(ListGenerations(tree.folder), std::vector<std::string>{whole.name});
  EXPECT_FALSE(fs::exists(half));
  EXPECT_EQ(ReadGeneration(tree.folder, whole.name).entries.size(), 3u);

  // A run's next generation settles them the same way and sorts after the one it found.
  fs::rename(whole.folder, tree.folder + "/.partial-" + whole.name);
  fs::create_directory(half);
  const Generation next = MakeGeneration(tree.folder, tree.Files(), kNight);
  EXPECT_EQ(ListGenerations(tree.folder), (std::vector<std::string>{whole.name, next.name}));
  EXPECT_FALSE(fs::exists(half));
}

TEST(BackupTest, DamagedRecordIsAnError) {
  Tree tree;
  const Generation made = MakeGeneration(tree.folder, tree.Files(), kNight);
  for (const char* text :
       {"", "kxkorvex backup 3\nfile sector ../../etc 1 5 1 2 3 4 1 5 1 2 3 4 x\n",
        "kxkorvex backup 3\nfile sector\n"}) {
    WriteFile(made.folder + "/MANIFEST", text);
    EXPECT_THROW(ReadGeneration(tree.folder, made.name), DosError) << text;
  }
}

}  // namespace
}  // namespace kx::test
