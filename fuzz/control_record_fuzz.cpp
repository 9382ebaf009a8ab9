// The control file reader: any bytes decode to a record that encodes and decodes to itself, and
// reading any file as a control file either refuses it with a message or returns that record.
#include <cstring>

#include "format/control_record.h"
#include "fuzz/fuzz_support.h"
#include "run/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::fuzz::EnterScratchDirectory();
  kx::ControlImage image{};
  std::memcpy(image.data(), data, std::min(size, image.size()));
  const kx::ControlRecord record = kx::DecodeControlRecord(image);
  if (kx::DecodeControlRecord(kx::EncodeControlRecord(record)) != record) std::abort();

  kx::fuzz::WriteWhole("FUZZ.CFG", data, size);
  kx::TextScreen screen;
  const auto read = kx::ReadControlFile(kx::RealFileSystem(), {"FUZZ.CFG"}, screen);
  if (read && (size < kx::kControlFileSize || *read != record)) std::abort();
  return 0;
}
