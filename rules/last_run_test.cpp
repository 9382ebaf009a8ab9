#include "rules/last_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/faulty_file_system.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

Fingerprint Print(char c) {
  return FingerprintOf(std::vector<uint8_t>(4, static_cast<uint8_t>(c)));
}

class LastRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kxlastrunXXXXXX";
    root_ = mkdtemp(pattern);
    folder_ = root_ + "/KXBACKUP";
    fs::create_directory(folder_);
    ::chmod(folder_.c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Record() const {
    std::ifstream in(folder_ + "/LASTRUN", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static LastRun Sample() {
    LastRun run;
    run.night = "20270115-080000-2";
    run.backup = false;
    run.state = "signal";
    run.changed = "committed";
    run.report = "stopped by SIGTERM before the black hole:\x1b[2J no game file was changed.";
    run.killed = "20270114-080000";
    run.killed_changed = "done";
    run.no_backup = {{"20270113-080000", "20270112-080000", "sector", Print('a'), Print('b')},
                     {"20270113-080000", "", "black-hole", std::nullopt, Print('c')}};
    return run;
  }

  std::string root_;
  std::string folder_;
};

TEST_F(LastRunTest, WhatIsWrittenIsReadBackPrivateAndWhole) {
  ASSERT_TRUE(WriteLastRun(RealFileSystem(), folder_, Sample()));
  const std::optional<LastRun> read = ReadLastRun(RealFileSystem(), folder_);
  ASSERT_TRUE(read.has_value());
  const LastRun sample = Sample();
  EXPECT_EQ(read->night, sample.night);
  EXPECT_EQ(read->backup, sample.backup);
  EXPECT_EQ(read->state, sample.state);
  EXPECT_EQ(read->changed, sample.changed);
  EXPECT_EQ(read->report, sample.report);
  EXPECT_EQ(read->killed, sample.killed);
  EXPECT_EQ(read->killed_changed, sample.killed_changed);
  EXPECT_EQ(read->no_backup, sample.no_backup);
  struct stat st;
  ASSERT_EQ(::stat((folder_ + "/LASTRUN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No control byte of a report reaches the file as it is.
  EXPECT_EQ(Record().find('\x1b'), std::string::npos);
  // The room kept for the next record takes the place of a new file.
  ASSERT_TRUE(WriteLastRun(RealFileSystem(), folder_, Sample(), 4096));
  ASSERT_EQ(::stat((folder_ + "/LASTRUN.new").c_str(), &st), 0);
  EXPECT_GE(st.st_size, static_cast<off_t>(Record().size() + 4096));
  LastRun shorter;
  shorter.night = "20270116-080000";
  ASSERT_TRUE(WriteLastRun(RealFileSystem(), folder_, shorter));
  EXPECT_FALSE(fs::exists(folder_ + "/LASTRUN.new"));
  ASSERT_TRUE(ReadLastRun(RealFileSystem(), folder_).has_value());
  EXPECT_EQ(ReadLastRun(RealFileSystem(), folder_)->night, "20270116-080000");
}

// "Done" means on the disk: a power cut right after a write leaves the new record whole. And the
// room kept by one write is what the next one writes into, so that it needs no new file on a
// disk that filled meanwhile.
TEST_F(LastRunTest, ARecordWrittenStaysThroughAPowerCutAndUsesTheRoomKeptForIt) {
  ASSERT_TRUE(WriteLastRun(RealFileSystem(), folder_, Sample(), 4096));
  LastRun next = Sample();
  next.state = "finished";
  test::FaultPlan plan;
  plan.power_loss = true;
  test::FaultyFileSystem files(root_, plan);
  ASSERT_TRUE(WriteLastRun(files, "KXBACKUP", next));
  for (const test::TraceLine& line : files.trace()) {
    EXPECT_FALSE(line.op == "create" && line.path.ends_with("LASTRUN.new")) << line.path;
  }
  files.PowerCut();
  const std::optional<LastRun> read = ReadLastRun(RealFileSystem(), folder_);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->state, "finished");
}

// A record that is damaged, or that another user could have written, is taken as none; and a
// folder that is not there is not made for it.
TEST_F(LastRunTest, ARecordThatCannotBeTrustedIsNone) {
  const auto damage = [&](const std::function<void(const std::string&)>& change) {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    ::chmod(folder_.c_str(), 0700);
    EXPECT_TRUE(WriteLastRun(RealFileSystem(), folder_, Sample()));
    change(folder_ + "/LASTRUN");
    return ReadLastRun(RealFileSystem(), folder_).has_value();
  };
  EXPECT_TRUE(damage([](const std::string&) {}));
  EXPECT_FALSE(damage([](const std::string& path) { ::chmod(path.c_str(), 0602); }));
  EXPECT_FALSE(damage([](const std::string& path) { fs::create_hard_link(path, path + "2"); }));
  EXPECT_FALSE(
      damage([](const std::string& path) { fs::resize_file(path, fs::file_size(path) - 3); }));
  EXPECT_FALSE(damage([](const std::string& path) {
    // One digit of the report changed: the line no longer matches its check.
    std::string text;
    {
      std::ifstream in(path, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find("report ") + 7;
    text[at] = text[at] == '7' ? '6' : '7';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }));
  EXPECT_FALSE(damage([this](const std::string& path) {
    fs::remove(path);
    fs::create_symlink(root_ + "/elsewhere", path);
    std::ofstream(root_ + "/elsewhere") << "kxkorvex last run 1\n";
  }));
  fs::remove_all(folder_);
  EXPECT_FALSE(WriteLastRun(RealFileSystem(), folder_, Sample()));
  EXPECT_FALSE(fs::exists(folder_));
}

// The runs without a backup explain a file's change only when each took on what the one before
// left, from the generation's content to the file's now.
TEST(NoBackupRunsBetween, FollowsTheRunsFromTheGenerationToNow) {
  const std::vector<NoBackupChange> changes = {
      {"20270102-000000", "20270101-000000", "sector", Print('a'), Print('b')},
      {"20270102-000000", "20270101-000000", "settings", Print('s'), Print('t')},
      {"20270103-000000", "20270101-000000", "sector", Print('b'), Print('c')},
      {"20270104-000000", "20261231-000000", "sector", Print('x'), Print('y')},
  };
  const std::vector<std::string> after = {"20270101-000000"};
  using Runs = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string role;
    std::optional<Fingerprint> from, to;
    Runs runs;
  };
  const Case cases[] = {
      {"two runs one after the other", "sector", Print('a'), Print('c'),
       std::vector<std::string>{"20270102-000000", "20270103-000000"}},
      {"played after the runs", "sector", Print('a'), Print('d'), std::nullopt},
      {"played before the runs", "sector", Print('z'), Print('c'), std::nullopt},
      {"one run of another file", "settings", Print('s'), Print('t'),
       std::vector<std::string>{"20270102-000000"}},
      {"no run of that file", "black-hole", Print('h'), Print('i'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoBackupRunsBetween(changes, after, c.role, c.from, c.to), c.runs);
  }
  // A change after another generation is not one of these runs.
  EXPECT_EQ(NoBackupRunsBetween(changes, {"20261231-000000"}, "sector", Print('x'), Print('y')),
            (Runs{{"20270104-000000"}}));
}

TEST(NoteNoBackupNight, KeepsTheChangesAfterAGenerationStillKept) {
  Night kept, gone, run;
  kept.name = "20270105-000000";
  gone.name = "20270101-000000";
  run.name = "20270106-000000";
  run.backup = false;
  run.entries = {{"sector", "HVSTWSEC.D8A", "", Print('a'), true, true, Print('b')},
                 {"settings", "ZIZAR.CFG", "", Print('s'), true, false, std::nullopt}};
  LastRun record;
  record.no_backup = {{"20270102-000000", gone.name, "sector", Print('0'), Print('1')},
                      {"20270105-120000", kept.name, "sector", Print('1'), Print('a')}};
  NoteNoBackupNight(record, run, {kept});
  EXPECT_EQ(record.no_backup, (std::vector<NoBackupChange>{
                                  {"20270105-120000", kept.name, "sector", Print('1'), Print('a')},
                                  {run.name, kept.name, "sector", Print('a'), Print('b')}}));
}

}  // namespace
}  // namespace kx
