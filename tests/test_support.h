// Helpers for tests: a scratch directory that becomes the current directory, whole-file reads
// and writes, and a clock that never waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/random.h"
#include "format/control_record.h"
#include "tests/fake_clock.h"
#include "tests/screen_recorder.h"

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
// Writes `control` as the 430 bytes of a control file.
void WriteControlFile(const std::string& path, const ControlRecord& control);
void MakeDirectory(const std::string& path);
bool Exists(const std::string& path);

// Runs `body` in a child process, as user and group 65534 when this process is root, so that
// the disk's permissions hold; returns its exit code (99 when the rights could not be dropped).
int RunUnprivileged(const std::function<int()>& body);

// The control record the tests start from: the file names of a small tree whose BBS directory is
// the current one, every randomiser's limits in order, 1000 sectors and every feature off. A test
// sets what it is about on a copy.
ControlRecord TestControl();

// Checks that `action` throws the DosError `code` and, unless `report` is empty, that its report
// ("Runtime error N: ...") reads `report`; a failure is reported at the caller's line.
void ExpectDosError(int code, const std::function<void()>& action, std::string_view report = {},
                    const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The first generator state from 1 on from which `draws` holds; `draws` makes the same draws, in
// the same order, as the code under test is expected to make.
uint32_t FindState(const std::function<bool(RandomGenerator&)>& draws);

// The state after the draws that `draws` makes from `state`.
uint32_t StateAfter(uint32_t state, const std::function<void(RandomGenerator&)>& draws);

// The folder of the project's sources (for the sample files).
std::string SourceDir();

}  // namespace kx::test
