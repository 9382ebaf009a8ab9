// For the run tool's tests: a run context on a scratch directory, with empty logs, a fake clock
// and a screen whose lines are recorded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"
#include "common/text_file.h"
#include "run/run_context.h"
#include "tests/test_support.h"

namespace kx::test {

// Collects what is written to the screen as lines; text without a line break so far is held
// in `pending`.
class ScreenLines final : public ScreenListener {
 public:
  void OnText(std::string_view text) override { pending.append(text); }
  void OnLineEnd() override {
    lines.push_back(pending);
    pending.clear();
  }

  std::vector<std::string> lines;
  std::string pending;
};

// The logs are "SYSOP.LOG" and "USER.LOG" in the scratch directory, opened for appending.
struct TestRun {
  explicit TestRun(ControlRecord control = {}) : run(std::move(control), screen, clock) {
    screen.SetListener(&screen_lines);
    WriteFile("SYSOP.LOG", "");
    WriteFile("USER.LOG", "");
    run.sysop_log = TextLog::OpenAppend("SYSOP.LOG");
    run.user_log = TextLog::OpenAppend("USER.LOG");
  }

  const std::vector<std::string>& lines() const { return screen_lines.lines; }
  static std::string SysopLog() { return ReadFile("SYSOP.LOG"); }
  static std::string UserLog() { return ReadFile("USER.LOG"); }

  ScratchDir dir;
  TextScreen screen;
  ScreenLines screen_lines;
  FakeClock clock;
  RunContext run;
};

}  // namespace kx::test
