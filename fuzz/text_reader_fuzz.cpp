// The text-line reader: any file reads as lines of at most 255 characters, without line ends
// and without the Ctrl-Z that ends the text, and the reading ends.
#include "files/text_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::fuzz::EnterScratchDirectory();
  kx::fuzz::WriteWhole("FUZZ.TXT", data, size);
  kx::TextReader reader(kx::RealFileSystem(), "FUZZ.TXT");
  std::string line;
  size_t lines = 0;
  while (reader.ReadLine(line)) {
    if (line.size() > kx::kMaxTextLine) std::abort();
    if (line.find_first_of(std::string("\r\n\x1A", 3)) != std::string::npos) std::abort();
    if (++lines > size) std::abort();  // every line takes at least one byte of the file
  }
  reader.Close();
  return 0;
}
