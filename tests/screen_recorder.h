// The screen recorder of the tests: what a program writes to a TextScreen, as plain lines.
// Header-only, so that the fuzz targets can use it as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace kx::test {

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

  // The ended lines followed by the text since the last line end, even when that is empty.
  std::vector<std::string> AllLines() const {
    std::vector<std::string> all = lines;
    all.push_back(current);
    return all;
  }

  std::vector<std::string> lines;
  std::string current;
  int bells = 0;
};

}  // namespace kx::test
