// Where the editor's keys come from: PC key codes, one at a time. An extended key (a cursor or
// function key) gives 0 and then its scan code, and a key code is waiting between the two.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>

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

// A key source that plays a script, for tests: each Plain() or Extended() call adds one key.
// Reading past the end of the script throws, so that a test cannot hang.
class ScriptedKeySource final : public KeySource {
 public:
  ScriptedKeySource& Plain(int code) {
    script_.push_back({code, false});
    return *this;
  }
  ScriptedKeySource& Text(std::initializer_list<int> codes) {
    for (int code : codes) Plain(code);
    return *this;
  }
  ScriptedKeySource& Extended(int scan_code) {
    script_.push_back({0, true});
    script_.push_back({scan_code, false});
    return *this;
  }

  int ReadKey() override {
    if (script_.empty()) throw std::logic_error("key script ran out");
    const Entry entry = script_.front();
    script_.pop_front();
    second_code_waiting_ = entry.second_code_follows;
    return entry.code;
  }
  // True only between the two codes of an extended key.
  bool KeyPressed() override { return second_code_waiting_; }

  bool done() const { return script_.empty(); }

 private:
  struct Entry {
    int code;
    bool second_code_follows;
  };
  std::deque<Entry> script_;
  bool second_code_waiting_ = false;
};

}  // namespace kx
