// The clock of the tests: a time of day that tests set, and pauses that are recorded instead of
// waited for. Header-only, so that the fuzz targets can use it as well.
#pragma once

#include <vector>

#include "console/clock.h"

namespace kx::test {

// A clock with a settable time of day that records the pauses asked of it instead of waiting.
// Each Now() advances the time by `step_hundredths`.
class FakeClock final : public Clock {
 public:
  TimeOfDay Now() override {
    ++now_calls;
    const TimeOfDay now = time;
    int total = ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
    total = (total + step_hundredths) % (24 * 60 * 60 * 100);
    time = TimeOfDay{total / 360000, total / 6000 % 60, total / 100 % 60, total % 100};
    return now;
  }
  void Pause(int milliseconds) override { pauses.push_back(milliseconds); }

  TimeOfDay time{12, 34, 56, 78};
  int step_hundredths = 0;
  int now_calls = 0;
  std::vector<int> pauses;
};

}  // namespace kx::test
