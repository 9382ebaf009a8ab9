#include "console/cp437_output.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>

#include "files/dos_error.h"
#include "format/cp437.h"

namespace kx {
namespace {

// Whether the locale the environment names has UTF-8 as its character set. A locale that is not
// installed counts as "C", as it does for a program that sets it.
bool EnvironmentLocaleIsUtf8() {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const bool utf8 = std::string_view(::nl_langinfo_l(CODESET, locale)) == "UTF-8";
  ::freelocale(locale);
  return utf8;
}

// The length of the valid UTF-8 sequence that starts `text`, of a character from U+00A0 on,
// with that character in `code_point`; 0 when `text` does not start with one.
size_t Utf8CharacterAt(std::string_view text, char32_t& code_point) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates, code points past U+10FFFF and the C1 controls are no character.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
      value < 0xA0) {
    return 0;
  }
  code_point = value;
  return length;
}

}  // namespace

TextForm TextFormFor(int fd) {
  if (::isatty(fd) == 0) return TextForm::kUtf8;
  return EnvironmentLocaleIsUtf8() ? TextForm::kUtf8 : TextForm::kAsciiLookAlike;
}

TextForm TextFormFor(std::FILE* stream) { return TextFormFor(::fileno(stream)); }

void AppendCp437Glyph(std::string& out, uint8_t byte, TextForm form) {
  if (form == TextForm::kUtf8) {
    AppendUtf8(out, Cp437ToUnicode(byte));
  } else {
    out += Cp437FallbackGlyph(byte).ascii;
  }
}

std::string Cp437ForStream(std::string_view cp437, TextForm form) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) AppendCp437Glyph(out, static_cast<uint8_t>(c), form);
  return out;
}

namespace {

// Appends a run of bytes from 0x80 on: as UTF-8 characters when the run is valid UTF-8 of
// characters from U+00A0 on throughout, as code page 437 bytes otherwise.
void AppendHighRun(std::string& out, std::string_view run, TextForm form) {
  std::string characters;
  for (size_t i = 0; i < run.size();) {
    char32_t code_point = 0;
    const size_t length = Utf8CharacterAt(run.substr(i), code_point);
    if (length == 0) {
      for (const char c : run) AppendCp437Glyph(out, static_cast<uint8_t>(c), form);
      return;
    }
    if (form == TextForm::kUtf8) {
      characters += run.substr(i, length);
    } else {
      const auto cp437 = UnicodeToCp437(code_point);
      characters += cp437 ? Cp437FallbackGlyph(*cp437).ascii : '?';
    }
    i += length;
  }
  out += characters;
}

}  // namespace

std::string MessageForStream(std::string_view text, TextForm form) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      size_t end = i;
      while (end < text.size() && static_cast<uint8_t>(text[end]) >= 0x80) ++end;
      AppendHighRun(out, text.substr(i, end - i), form);
      i = end;
      continue;
    }
    // Line feeds and tabs stay; every other control byte is escaped as names are in reports.
    if (byte == '\n' || byte == '\t') {
      out += static_cast<char>(byte);
    } else {
      out += PrintableName(text.substr(i, 1));
    }
    ++i;
  }
  return out;
}

bool WriteMessage(std::FILE* stream, std::string_view text) {
  const std::string shown = MessageForStream(text, TextFormFor(stream));
  const bool written = std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size();
  return std::fflush(stream) == 0 && written;
}

void WriteCp437Line(std::FILE* stream, std::string_view line) {
  std::fprintf(stream, "%s\n", Cp437ForStream(line, TextFormFor(stream)).c_str());
}

}  // namespace kx
