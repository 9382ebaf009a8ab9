// A key source for tests that plays a script of key codes.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>

#include "edit/key_source.h"

namespace kx {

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
