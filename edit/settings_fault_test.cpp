// The editor's load and save of the control file, in this process against a faulty file system:
// each of their open, read, write, flush and rename calls fails in turn (ENOSPC, EIO, EACCES),
// and they are stopped after each change they make. A failed load is an error with the DOS
// number; a failed save is one too, leaves the file old or new and no staging file, and the save
// after it succeeds; a stop leaves the control file old or whole new.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/settings.h"
#include "files/dos_error.h"
#include "files/file_system.h"
#include "files/staged_file.h"
#include "format/control_record.h"
#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx {
namespace {

using test::FaultPlan;
using test::FaultyFileSystem;

constexpr char kControlFile[] = "KXGAME.CFG";

// What the editor does with a control file: loads it, sets the number of sectors and saves.
// Returns the error that stopped it, if any.
std::optional<DosError> LoadEditSave(FileSystem& files) {
  try {
    LoadedSettings loaded = LoadSettings(files, {kControlFile});
    SetNumber(loaded.settings, SlotOf(&ControlRecord::SectorCount), 4321);
    SaveSettings(files, loaded.settings);
  } catch (const DosError& error) {
    return error;
  }
  return std::nullopt;
}

int ExpectedCode(const FaultPlan& fault) {
  if (fault.fail_errno == ENOSPC) return kDiskWriteError;
  if (fault.fail_errno == EACCES) return kAccessDenied;
  return fault.fail_op == "read" ? kDiskReadError : kDiskWriteError;
}

class SettingsFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = test::ReadFile(test::SourceDir() + "/dist/KXGAME.CFG");
    test::WriteFile(kControlFile, old_);
    FaultyFileSystem reference(scratch_.path());
    ASSERT_FALSE(LoadEditSave(reference));
    new_ = test::ReadFile(kControlFile);
    ASSERT_NE(new_, old_);
    trace_ = reference.trace();
  }

  int Count(char kind, const std::string& op) const {
    int count = 0;
    for (const test::TraceLine& line : trace_) count += line.kind == kind && line.op == op;
    return count;
  }

  // What is wrong with the control file: neither old nor new, or a staging file left.
  std::string CheckFile(bool staging_allowed = false) const {
    std::string problems;
    const std::string now = test::ReadFile(kControlFile);
    if (now != old_ && now != new_) problems += "the control file is neither old nor new; ";
    if (!staging_allowed && !StagedFile::LeftoversOf(RealFileSystem(), kControlFile).empty()) {
      problems += "a staging file is left; ";
    }
    return problems;
  }

  test::ScratchDir scratch_;
  std::string old_;
  std::string new_;
  std::vector<test::TraceLine> trace_;
};

TEST_F(SettingsFaultTest, EveryFailingCallIsReportedAndTheNextSaveWorks) {
  int cases = 0;
  for (const char* op : {"open", "read", "write", "fsync", "rename"}) {
    const int calls =
        Count(std::string(op) == "write" || std::string(op) == "rename" ? '+' : '-', op);
    ASSERT_GT(calls, 0) << op;
    for (int k = 1; k <= calls; ++k) {
      for (const int error : {ENOSPC, EIO, EACCES}) {
        ++cases;
        const FaultPlan fault{op, k, error};
        SCOPED_TRACE(std::string(op) + " " + std::to_string(k) + " errno " + std::to_string(error));
        test::WriteFile(kControlFile, old_);
        FaultyFileSystem files(scratch_.path(), fault);
        const std::optional<DosError> stop = LoadEditSave(files);
        if (!stop) {
          // The probe of the load finds no file it can open: the defaults are what is saved.
          EXPECT_TRUE(std::string(op) == "open" && k == 1) << "the failure went unnoticed";
          EXPECT_EQ(test::ReadFile(kControlFile).size(), kControlFileSize);
          continue;
        }
        EXPECT_EQ(stop->code(), ExpectedCode(fault)) << stop->what();
        const std::string failed = std::filesystem::path(files.failed_path()).filename();
        EXPECT_NE(std::string(stop->what()).find(failed), std::string::npos)
            << stop->what() << " does not name " << failed;
        EXPECT_EQ(CheckFile(), "");
        // The editor keeps the edits and saves them again: that save works.
        FaultyFileSystem next(scratch_.path());
        EXPECT_FALSE(LoadEditSave(next));
        EXPECT_EQ(test::ReadFile(kControlFile), new_);
      }
    }
  }
  std::printf("failed %d calls of the load and save in turn\n", cases);
}

TEST_F(SettingsFaultTest, StoppedAfterAnyChangeLeavesTheControlFileOldOrNew) {
  int changes = 0;
  for (const test::TraceLine& line : trace_) changes += line.kind == '+';
  ASSERT_GT(changes, 0);
  for (int k = 1; k <= changes; ++k) {
    SCOPED_TRACE("stopped after change " + std::to_string(k));
    test::WriteFile(kControlFile, old_);
    FaultPlan crash;
    crash.crash_after = k;
    FaultyFileSystem files(scratch_.path(), crash);
    try {
      LoadEditSave(files);
    } catch (const test::SimulatedCrash&) {
    }
    EXPECT_TRUE(files.crashed());
    // A stopped save may leave its staging file; the next save goes on regardless.
    EXPECT_EQ(CheckFile(true), "");
  }
  std::printf("stopped the load and save after each of its %d changes\n", changes);
}

}  // namespace
}  // namespace kx
