// Helpers for the fuzz targets: a scratch directory that is the current directory for the whole
// fuzzing process, and the tests' run fixture.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "format/control_record.h"
#include "run/run_test_context.h"

namespace kx::fuzz {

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

// The tests' run fixture at the time of day the fuzz targets run at.
struct FuzzRun : test::RunFixture {
  explicit FuzzRun(ControlRecord control) : RunFixture(std::move(control)) {
    clock.time = {8, 0, 0, 37};
  }
};

}  // namespace kx::fuzz
