// The time of day and the pause, behind an interface so that tests run without waiting.
#pragma once

#include <cstdint>
#include <functional>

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
  SystemClock() = default;
  // Pauses that a key on the terminal `key_fd` ends early, while the program has that terminal
  // in the foreground; the key is taken and dropped, and keys typed before the pause do not
  // count. Meanwhile the terminal reads keys one by one without echo; its modes are put back
  // when the pause ends, and before a stop signal ends the program.
  explicit SystemClock(int key_fd) : key_fd_(key_fd) {}
  TimeOfDay Now() override;
  // A stop request (StopRequested) ends a pause; any other signal that a handler takes (a
  // resize) calls the wake handler and the pause goes on for the rest of its time.
  void Pause(int milliseconds) override;

  // What a pause does when a signal that asks for no stop wakes it, such as drawing the screen
  // again for a terminal's new size.
  void SetWakeHandler(std::function<void()> wake) { wake_ = std::move(wake); }

 private:
  int key_fd_ = -1;
  std::function<void()> wake_;
};

// Milliseconds of the monotonic clock, which no change of the time of day moves. Safe in a
// signal handler.
int64_t MonotonicMilliseconds();

// Another clock's time of day without its pauses, for a run that no one watches; it counts the
// pauses it leaves out.
class ClockWithoutPauses final : public Clock {
 public:
  explicit ClockWithoutPauses(Clock& clock) : clock_(clock) {}
  TimeOfDay Now() override { return clock_.Now(); }
  void Pause(int milliseconds) override {
    ++left_out;
    left_out_milliseconds += milliseconds;
  }

  int left_out = 0;
  int64_t left_out_milliseconds = 0;

 private:
  Clock& clock_;
};

}  // namespace kx
