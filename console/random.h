// The run tool's random generator: a 32-bit linear congruential sequence that starts at 0 in
// every run, so draws that no reseed precedes give the same values in every run.
#pragma once

#include <cstdint>

#include "console/clock.h"

namespace kx {

class RandomGenerator {
 public:
  // Advances the state and returns (state div 65536) mod n, or 0 when n is 0.
  uint16_t Draw(uint16_t n) {
    state_ = state_ * 134775813u + 1u;
    return n == 0 ? 0 : static_cast<uint16_t>((state_ >> 16) % n);
  }

  // Sets the state from the time of day.
  void Reseed(const TimeOfDay& t) {
    state_ = static_cast<uint32_t>((t.second * 256 + t.hundredths) * 65536u +
                                   static_cast<uint32_t>(t.hour * 256 + t.minute));
  }

  uint32_t state() const { return state_; }
  void set_state(uint32_t state) { state_ = state; }

 private:
  uint32_t state_ = 0;
};

}  // namespace kx
