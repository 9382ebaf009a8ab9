// The time of day and the pause, behind an interface so that tests run without waiting.
#pragma once

namespace kx {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;  // local time
  virtual void Pause(int milliseconds) = 0;
};

// The machine's clock in local time; Pause sleeps.
class SystemClock final : public Clock {
 public:
  TimeOfDay Now() override;
  void Pause(int milliseconds) override;
};

}  // namespace kx
