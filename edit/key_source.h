// Where the editor's keys come from: PC key codes, one at a time. An extended key (a cursor or
// function key) gives 0 and then its scan code, and a key code is waiting between the two.
#pragma once

namespace kx {

// PC key codes the editor acts on. Extended keys give 0 first, then one of the scan codes.
enum KeyCode : int {
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeySpace = 32,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanF1 = 59,
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for and returns the next key code, 0 to 255.
  virtual int ReadKey() = 0;
  // Whether a key code can be read at once.
  virtual bool KeyPressed() = 0;
};

}  // namespace kx
