// The key decoder: any bytes from a terminal, with the escape delay passing anywhere, give only
// whole PC keys (one code 1-255, or 0 and a scan code), and Esc only as a key of its own.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "edit/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::KeyDecoder decoder({{"\x1b[1~", {0, 83}}, {"\x1bq", {0, 59}}});
  std::vector<std::vector<int>> keys;
  // A byte 0xFF followed by 0xFF stands for the escape delay passing; others are fed.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
      decoder.Expire(keys);
      if (decoder.Waiting()) std::abort();
      ++i;
    } else {
      decoder.Feed(data[i], keys);
    }
  }
  decoder.Expire(keys);
  if (decoder.Waiting()) std::abort();
  for (const std::vector<int>& key : keys) {
    if (key.size() == 1) {
      if (key[0] < 1 || key[0] > 255) std::abort();
    } else if (key.size() != 2 || key[0] != 0 || key[1] < 1 || key[1] > 255) {
      std::abort();
    }
  }
  return 0;
}
