// Little-endian integers and length-prefixed short strings as the game's files store them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

inline int16_t Get16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline void Put16(uint8_t* p, int16_t value) {
  const auto v = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Reads a short string from a field of `size` bytes: byte 0 is the length, the text follows.
// A length byte beyond the field's room (size - 1) is cut to that room.
inline std::string GetShortString(const uint8_t* field, size_t size) {
  const size_t length = std::min<size_t>(field[0], size - 1);
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// Writes `text` as a short string into a field of `size` bytes, cut to the field's room.
// The bytes past the text are set to 0.
inline void PutShortString(uint8_t* field, size_t size, std::string_view text) {
  const size_t length = std::min(text.size(), size - 1);
  std::fill(field, field + size, uint8_t{0});
  field[0] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, field + 1);
}

}  // namespace kx
