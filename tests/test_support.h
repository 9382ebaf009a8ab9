// Helpers for tests: a scratch directory that becomes the current directory, whole-file reads
// and writes, and a clock that never waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/random.h"
#include "common/screen.h"

namespace kx::test {

// Creates a fresh directory under the system's temporary directory, makes it the current
// directory for the test and removes it afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& content);
void MakeDirectory(const std::string& path);
bool Exists(const std::string& path);

// A clock with a settable time of day that records the pauses asked of it instead of waiting.
// Each Now() advances the time by `step_hundredths`.
class FakeClock final : public Clock {
 public:
  TimeOfDay Now() override;
  void Pause(int milliseconds) override { pauses.push_back(milliseconds); }

  TimeOfDay time{12, 34, 56, 78};
  int step_hundredths = 0;
  int now_calls = 0;
  std::vector<int> pauses;
};

// Records what is written to a screen as plain lines: the text of each line that was ended,
// and in `current` the text written since the last line end.
class ScreenRecorder final : public ScreenListener {
 public:
  void OnText(std::string_view cp437) override { current += cp437; }
  void OnLineEnd() override {
    lines.push_back(current);
    current.clear();
  }
  void OnBell() override { ++bells; }

  std::vector<std::string> lines;
  std::string current;
  int bells = 0;
};

// The first generator state from 1 on from which `draws` holds; `draws` makes the same draws, in
// the same order, as the code under test is expected to make.
uint32_t FindState(const std::function<bool(RandomGenerator&)>& draws);

// The state after the draws that `draws` makes from `state`.
uint32_t StateAfter(uint32_t state, const std::function<void(RandomGenerator&)>& draws);

// The folder of the project's sources (for the sample files).
std::string SourceDir();

}  // namespace kx::test
