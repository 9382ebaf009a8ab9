// The run fixture of the tests of the run's steps and of the fuzz targets: a run context with
// empty logs, a clock that never waits and a screen whose lines are recorded.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "files/dos_file.h"
#include "files/text_file.h"
#include "format/control_record.h"
#include "run/run_context.h"
#include "tests/fake_clock.h"
#include "tests/screen_recorder.h"
#include "tests/test_support.h"

namespace kx::test {

// A run context with `control`, a clock that never waits, a screen whose lines are recorded, and
// the logs "SYSOP.LOG" and "USER.LOG" of the current directory, emptied and open for appending.
// It needs no more than the libraries the programs are made of.
struct RunFixture {
  explicit RunFixture(ControlRecord control = {})
      : run(RealFileSystem(), std::move(control), screen, clock) {
    screen.SetListener(&recorder);
    for (const char* log : {"SYSOP.LOG", "USER.LOG"})
      DosFile::Create(RealFileSystem(), log).Close();
    run.sysop_log = TextLog::OpenAppend(RealFileSystem(), "SYSOP.LOG");
    run.user_log = TextLog::OpenAppend(RealFileSystem(), "USER.LOG");
  }

  const std::vector<std::string>& lines() const { return recorder.lines; }
  static std::string SysopLog() { return ReadFile("SYSOP.LOG"); }
  static std::string UserLog() { return ReadFile("USER.LOG"); }

  TextScreen screen;
  ScreenRecorder recorder;
  FakeClock clock;
  RunContext run;
};

// The run fixture in a scratch directory of its own, the current directory while it lives.
struct TestRun : ScratchDir, RunFixture {
  explicit TestRun(ControlRecord control = {}) : RunFixture(std::move(control)) {}
};

}  // namespace kx::test
