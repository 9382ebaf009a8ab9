/*
 * Reads the wall clock as local time and pauses by putting the calling thread to sleep.
 */
#include "common/clock.h"

#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace kx {

TimeOfDay SystemClock::Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Cuts microseconds down to 0 to 99 without rounding: 987654 gives 98.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_usec / 10000)};
}

void SystemClock::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kx
