// Helpers for the fuzz targets: a scratch directory that is the current directory for the whole
// fuzzing process, a clock that never waits, and a run context with empty logs.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/control_record.h"
#include "common/screen.h"
#include "common/text_file.h"
#include "run/run_context.h"

namespace kx::fuzz {

// A clock at a fixed time whose pauses return at once.
class StillClock final : public Clock {
 public:
  TimeOfDay Now() override { return {8, 0, 0, 37}; }
  void Pause(int) override {}
};

// Makes a fresh directory under TMPDIR the current directory, once per process.
inline void EnterScratchDirectory() {
  static const bool entered = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/kxfuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
    return true;
  }();
  (void)entered;
}

// Writes `data` as the whole file `path`.
inline void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

inline std::string ReadWhole(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  std::string content;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, n);
  std::fclose(file);
  return content;
}

// A run context with `control`, a screen nobody watches and the empty logs "SYSOP.LOG" and
// "USER.LOG" of the current directory open for appending.
struct FuzzRun {
  explicit FuzzRun(ControlRecord control) : run(std::move(control), screen, clock) {
    WriteWhole("SYSOP.LOG", nullptr, 0);
    WriteWhole("USER.LOG", nullptr, 0);
    run.sysop_log = TextLog::OpenAppend("SYSOP.LOG");
    run.user_log = TextLog::OpenAppend("USER.LOG");
  }
  TextScreen screen;
  StillClock clock;
  RunContext run;
};

}  // namespace kx::fuzz
