/*
 * Checks the text that code page 437 bytes and mixed messages turn into, and which form a file
 * descriptor gets. A table holds chosen messages with their expected text in both forms; a sweep
 * over byte pairs needs no expected texts, since it decodes the UTF-8 result again and looks for
 * control codes. The terminal test changes locale variables, which belong to the whole process,
 * through a scoped guard that puts the old values back.
 */
#include "console/cp437_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kx {
namespace {

struct MessageCase {
  const char* what;
  std::string text;
  std::string utf8;
  std::string ascii;
};

TEST(Cp437OutputTest, MessagesInBothForms) {
  // A run is judged as a whole: C3 A9 alone is U+00E9, but with CD after it the run is no longer
  // valid UTF-8, so all three bytes become code page 437 glyphs. E0 82 A2 spells U+00A2 in three
  // bytes instead of two, and ED A0 80 would be U+D800, so neither counts as UTF-8.
  const std::vector<MessageCase> cases = {
      {"ASCII words", "Runtime error 2: open ./KXGAME.CFG", "Runtime error 2: open ./KXGAME.CFG",
       "Runtime error 2: open ./KXGAME.CFG"},
      {"line feeds and tabs", "a\nb\tc\n", "a\nb\tc\n", "a\nb\tc\n"},
      {"control bytes", "\x1B[2J\r\x7F", "\\x1B[2J\\x0D\\x7F", "\\x1B[2J\\x0D\\x7F"},
      {"a frame of code page 437", "\xC9\xCD\xBB", "\u2554\u2550\u2557", "+=+"},
      {"the byte that is CSI in ISO 8859", "X\x9BY", "X\u00A2Y", "XcY"},
      {"a UTF-8 host path", "/home/jos\xC3\xA9/bbs", "/home/jos\xC3\xA9/bbs", "/home/jose/bbs"},
      {"a UTF-8 character code page 437 lacks", "\xE2\x82\xAC", "\xE2\x82\xAC", "?"},
      {"UTF-8 of the C1 control CSI is two code page 437 bytes", "\xC2\x9B", "\u252C\u00A2", "+c"},
      {"an overlong form", "\xE0\x82\xA2", "\u03B1\u00E9\u00F3", "aeo"},
      {"a surrogate", "\xED\xA0\x80", "\u03C6\u00E1\u00C7", "oaC"},
      {"a sequence cut short", "\xE2\x95", "\u0393\u00F2", "Go"},
      {"a run that is not UTF-8 all through", "\xC3\xA9\xCD", "\u251C\u2310\u2550", "+-="},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(MessageForStream(c.text, TextForm::kUtf8), c.utf8) << c.what;
    EXPECT_EQ(MessageForStream(c.text, TextForm::kAsciiLookAlike), c.ascii) << c.what;
  }
}

// The code points of UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> Decode(const std::string& text) {
  std::vector<char32_t> code_points;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Refuses a continuation byte in the lead place, C0 and C1, which could only start overlong
    // forms, and leads past F4. The length check keeps text[i + k] below inside the string.
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) return {};
    // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. E2 95 94 gives 0x2, then 0x95, then 0x2554.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      value = (value << 6) | (next & 0x3F);
    }
    code_points.push_back(value);
    i += length;
  }
  return code_points;
}

// A terminal may be given neither a control byte other than a line feed or a tab, nor, in the
// look-alike form, any byte from 0x80 on; in UTF-8 form, no C1 control either. Every byte and
// every pair of bytes, which covers each way a UTF-8 sequence starts or breaks off.
TEST(Cp437OutputTest, NoFormLetsAControlCodeThrough) {
  // A failed ASSERT_TRUE returns from this lambda alone, so the loops below go on with the next
  // pair.
  const auto check = [](const std::string& text) {
    for (const char c : MessageForStream(text, TextForm::kAsciiLookAlike)) {
      const auto byte = static_cast<uint8_t>(c);
      ASSERT_TRUE(byte == '\n' || byte == '\t' || (byte >= 32 && byte < 127)) << int(byte);
    }
    const auto code_points = Decode(MessageForStream(text, TextForm::kUtf8));
    // Has to stop here on a failure, because the loop below dereferences the optional.
    ASSERT_TRUE(code_points) << "not UTF-8";
    for (const char32_t code_point : *code_points) {
      ASSERT_TRUE(
          code_point == '\n' || code_point == '\t' ||
          (code_point >= 32 && code_point != 127 && !(code_point >= 0x80 && code_point < 0xA0)))
          << static_cast<uint32_t>(code_point);
    }
  };
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      check({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  // Stricter than the check above: line feeds and tabs must come out as glyphs here too.
  for (const char c : Cp437ForStream(every_byte, TextForm::kAsciiLookAlike)) {
    EXPECT_TRUE(c >= ' ' && c <= '~') << int(static_cast<uint8_t>(c));
  }
}

TEST(Cp437OutputTest, GlyphsOfTheGameTexts) {
  EXPECT_EQ(Cp437ForStream("\xC9\xCD\xBB Hi \x82\x01", TextForm::kUtf8),
            "\u2554\u2550\u2557 Hi \u00E9\u263A");
  EXPECT_EQ(Cp437ForStream("\xC9\xCD\xBB Hi \x82\x01", TextForm::kAsciiLookAlike), "+=+ Hi eo");
  // Pure code page 437: bytes that happen to form UTF-8 are glyphs all the same.
  EXPECT_EQ(Cp437ForStream("\xC3\xA9", TextForm::kUtf8), "\u251C\u2310");
}

// Sets an environment variable for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    // A variable that was not set before is removed again, not left empty.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Cp437OutputTest, OnlyATerminalOfAnotherCharacterSetGetsLookAlikes) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    const ScopedEnvironment c("LC_ALL", "C");
    EXPECT_EQ(TextFormFor(pipe_ends[1]), TextForm::kUtf8);
    EXPECT_EQ(TextFormFor(terminal), TextForm::kAsciiLookAlike);
  }
  {
    // LC_ALL decides over LANG; a locale that is not installed counts as "C".
    const ScopedEnvironment lang("LANG", "C.UTF-8");
    const ScopedEnvironment all("LC_ALL", "xx_NOWHERE.ISO-8859-1");
    EXPECT_EQ(TextFormFor(terminal), TextForm::kAsciiLookAlike);
  }
  {
    const ScopedEnvironment unset_all("LC_ALL", "");
    const ScopedEnvironment ctype("LC_CTYPE", "C.UTF-8");
    // The same descriptor gave look-alikes above, so the form must follow the environment at the
    // time of the call. This expectation needs the C.UTF-8 locale on the host.
    EXPECT_EQ(TextFormFor(terminal), TextForm::kUtf8);
  }
  ::close(terminal);
  ::close(master);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace kx
