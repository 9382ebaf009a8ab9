#include "rules/universe_lock.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "files/dos_error.h"
#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using Mode = UniverseLock::Mode;

// A backup folder's place in a fresh temporary directory, not yet made.
class UniverseLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kxlockXXXXXX";
    root_ = mkdtemp(pattern);
    folder_ = root_ + "/KXBACKUP";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string LockFile() const { return folder_ + "/kxkorvex.lock"; }

  // What an attempt in a child process, which holds none of this process's locks, finds:
  // 0 taken, 1 held by a known kxkorvex, 2 held by readers, 3 held by someone not known.
  int OtherProcessFinds(Mode mode) const {
    return test::RunInChild([&] {
      const LockAttempt attempt = UniverseLock::TryAcquire(RealFileSystem(), folder_, mode);
      return attempt.lock ? 0 : attempt.holder ? 1 : attempt.readers ? 2 : 3;
    });
  }

  // A child process named kxkorvex that holds the lock in a mode until it is killed: at the end
  // of its scope, or with this process, whatever ends the test.
  class Holder {
   public:
    Holder(const std::string& folder, Mode mode) {
      const pid_t parent = getpid();
      int ready[2];
      EXPECT_EQ(pipe(ready), 0);
      pid_ = fork();
      if (pid_ == 0) {
        if (!test::EndWithParent(parent)) _exit(1);
        prctl(PR_SET_NAME, "kxkorvex");
        const LockAttempt attempt = UniverseLock::TryAcquire(RealFileSystem(), folder, mode);
        const char taken = attempt.lock ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        for (;;) pause();
      }
      close(ready[1]);
      char taken = 'n';
      EXPECT_EQ(read(ready[0], &taken, 1), 1);
      close(ready[0]);
      EXPECT_EQ(taken, 'y');
    }
    ~Holder() { Kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    void Kill() {
      if (pid_ <= 0) return;
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }

   private:
    pid_t pid_ = -1;
  };

  std::string root_;
  std::string folder_;
};

// A run's first attempt, before its checks, makes nothing: a run started in the wrong
// directory left a backup folder there. Where the lock file is, it is taken as usual.
TEST_F(UniverseLockTest, TheFirstAttemptOfARunMakesNothingAndTakesALockFileThatIsThere) {
  LockAttempt attempt =
      UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusiveIfThere);
  EXPECT_FALSE(attempt.lock);
  EXPECT_EQ(attempt.unavailable, ENOENT);
  EXPECT_FALSE(attempt.held);
  EXPECT_FALSE(fs::exists(folder_));
  // Nor in a backup folder that has no lock file yet.
  fs::create_directory(folder_);
  fs::permissions(folder_, fs::perms::owner_all);
  attempt = UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusiveIfThere);
  EXPECT_FALSE(attempt.lock);
  EXPECT_EQ(attempt.unavailable, ENOENT);
  EXPECT_FALSE(fs::exists(LockFile()));
  ASSERT_TRUE(UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusive).lock);
  attempt = UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusiveIfThere);
  ASSERT_TRUE(attempt.lock);
  EXPECT_EQ(OtherProcessFinds(Mode::kShared), 3);
}

// A lock file that others could open (a restore, a hand) is made the owner's alone once taken,
// so that no one else can hold every run up with it.
TEST_F(UniverseLockTest, ALockFileOthersCouldOpenIsMadeTheOwnersAlone) {
  fs::create_directory(folder_);
  fs::permissions(folder_, fs::perms::owner_all);
  std::ofstream(LockFile()) << "";
  ASSERT_EQ(chmod(LockFile().c_str(), 0644), 0);
  for (const Mode mode : {Mode::kExclusiveIfThere, Mode::kExclusive}) {
    ASSERT_EQ(chmod(LockFile().c_str(), 0644), 0);
    ASSERT_TRUE(UniverseLock::TryAcquire(RealFileSystem(), folder_, mode).lock);
    struct stat st;
    ASSERT_EQ(stat(LockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST_F(UniverseLockTest, ExclusiveShutsOutEveryoneAndSharedOnlyWriters) {
  // A reader makes nothing: with no lock file there is no run to wait for.
  EXPECT_EQ(UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kShared).unavailable, ENOENT);
  EXPECT_FALSE(fs::exists(folder_));
  {
    LockAttempt held = UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusive);
    ASSERT_TRUE(held.lock);
    EXPECT_EQ(held.path, LockFile());
    struct stat st;
    ASSERT_EQ(stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(LockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(OtherProcessFinds(Mode::kExclusive), 3) << "this process is no kxkorvex";
    EXPECT_EQ(OtherProcessFinds(Mode::kShared), 3);
  }
  // Released with its holder.
  {
    LockAttempt held = UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kShared);
    ASSERT_TRUE(held.lock);
    EXPECT_EQ(OtherProcessFinds(Mode::kShared), 0);
    EXPECT_EQ(OtherProcessFinds(Mode::kExclusive), 2);
  }
  EXPECT_EQ(OtherProcessFinds(Mode::kExclusive), 0);
}

// A process is named as the holder only while it holds the lock alone and runs as kxkorvex.
TEST_F(UniverseLockTest, NamesTheRunThatHoldsItAndNoOtherProcess) {
  Holder holder(folder_, Mode::kExclusive);
  const pid_t run = holder.pid();
  LockAttempt attempt = UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusive);
  ASSERT_FALSE(attempt.lock);
  ASSERT_TRUE(attempt.holder);
  EXPECT_EQ(*attempt.holder, run);
  EXPECT_EQ(LockHeldLines(attempt)[0], "Another kxkorvex run is at work on the universe: process " +
                                           std::to_string(run) + " holds its lock " + LockFile() +
                                           ".");
  EXPECT_EQ(OtherProcessFinds(Mode::kShared), 1);
  // Killed, it leaves nothing behind: a reader that holds the lock now is not that run.
  holder.Kill();
  Holder reader(folder_, Mode::kShared);
  attempt = UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusive);
  EXPECT_FALSE(attempt.holder);
  EXPECT_TRUE(attempt.readers);
  EXPECT_EQ(LockHeldLines(attempt)[0],
            "A kxcheck or a dry run is reading the universe: it holds "
            "the lock " +
                LockFile() + " shared.");
  reader.Kill();
  EXPECT_EQ(OtherProcessFinds(Mode::kExclusive), 0);
}

// A run that lets go of the lock just after an attempt found it held, before the kernel's table
// of locks was read, is in that table no more: the lock, free now, is taken, where the attempt
// once said that something not known held it.
TEST_F(UniverseLockTest, ALockLetGoWhileItsHolderIsLookedUpIsTaken) {
  Holder holder(folder_, Mode::kExclusive);
  test::FaultPlan plan;
  plan.before_open = [&](const std::string& path) {
    if (path == "/proc/locks") holder.Kill();
  };
  test::FaultyFileSystem files(root_, plan);
  const LockAttempt attempt = UniverseLock::TryAcquire(files, folder_, Mode::kExclusive);
  EXPECT_TRUE(attempt.lock);
  EXPECT_FALSE(attempt.held);
}

// A lock file the run did not make would be written or held by someone else.
TEST_F(UniverseLockTest, RefusesALockFileItDidNotMake) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    const char* says;
    bool needs_root;
  };
  const Case cases[] = {
      {"link", [](const std::string& p) { fs::create_symlink("/etc/passwd", p); },
       " is a symbolic link", false},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, " is not a plain file",
       false},
      {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, " is not a plain file",
       false},
      {"another name",
       [this](const std::string& p) {
         std::ofstream(root_ + "/KXSECTOR.DAT") << "sectors";
         fs::create_hard_link(root_ + "/KXSECTOR.DAT", p);
       },
       " has other names (hard links)", false},
      {"another user's",
       [](const std::string& p) {
         std::ofstream(p) << "";
         EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
       },
       " belongs to another user", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) {
      std::printf("skipped '%s': only root can give a file to another user\n", c.name);
      continue;
    }
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    fs::permissions(folder_, fs::perms::owner_all);
    c.plant(LockFile());
    try {
      UniverseLock::TryAcquire(RealFileSystem(), folder_, Mode::kExclusive);
      ADD_FAILURE() << c.name << ": taken";
    } catch (const Refusal& refusal) {
      EXPECT_EQ(refusal.what(), LockFile() + c.says +
                                    ", so kxkorvex cannot lock the universe with it. Nothing was "
                                    "changed. Move it away; kxkorvex makes its own.")
          << c.name;
    }
  }
  std::ifstream sectors(root_ + "/KXSECTOR.DAT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sectors), {}), "sectors");
}

}  // namespace
}  // namespace kx
