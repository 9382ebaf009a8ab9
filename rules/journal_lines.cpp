/*
 * Turns values into the text fields of a record's line and back, and seals each line with a hash.
 * A writer joins fields made by EscapePath, PrintText, EntryText or HexText and passes the whole
 * to JournalLine; a reader gives the line to CheckedLineText first and decodes its fields after
 * that. Hex of the wrong form decodes to nothing, while UnescapePath keeps what it cannot decode
 * as it stands. No state is shared between calls.
 */
#include "rules/journal_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kx {
namespace {

// Each line of a journal ends with a check of its own text, so that a line a crash left torn,
// or a tail the disk filled with zeros, is told from a whole one.
std::string LineCheck(const std::string& text) {
  // FNV-1a in 32 bits: the unsigned product wraps by design, and the cast keeps bytes above 127
  // from being sign-extended. Records on disk depend on this exact result.
  uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  char check[16];
  std::snprintf(check, sizeof check, "%08x", hash);
  return check;
}

}  // namespace

std::string UnescapePath(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there, so "%2" at the end stays as it is, while "%20" becomes a blank.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<BlackHoleEntry> EntryFromText(const std::string& text) {
  const std::optional<std::string> bytes = BytesOfHex(text);
  // The size test guards the copy below, which would otherwise run past the end of the fixed
  // image.
  if (!bytes || bytes->size() != kBlackHoleFileSize) return std::nullopt;
  BlackHoleImage image{};
  std::copy(bytes->begin(), bytes->end(), image.begin());
  return DecodeBlackHoleEntry(image);
}

bool IsDigits(const std::string& text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  return std::all_of(text.begin() + static_cast<ptrdiff_t>(from),
                     text.begin() + static_cast<ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string JournalLine(const std::string& text) { return text + " *" + LineCheck(text) + "\n"; }

// Paths are kept with every byte outside printable ASCII, blanks and '%' written as %XX.
std::string EscapePath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // '%' is escaped too, so that UnescapePath restores the exact bytes: "a b%" is kept as
    // "a%20b%25".
    if (byte <= 32 || byte >= 127 || c == '%') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string PrintText(const std::optional<Fingerprint>& print) {
  return print ? print->Text() : "-";
}

std::string EntryText(const BlackHoleEntry& entry) {
  const BlackHoleImage image = EncodeBlackHoleEntry(entry);
  return HexText(std::string(image.begin(), image.end()));
}

std::string HexText(std::string_view bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
    text += hex;
  }
  return text;
}

std::optional<std::string> BytesOfHex(const std::string& text) {
  // An even length also keeps text[i + 1] in range below. Empty text passes and gives an empty
  // string, not nothing.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      return std::nullopt;
    }
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::optional<std::string> CheckedLineText(const std::string& line) {
  // The last " *" is the mark, so the text may hold one itself. `line` must come without its line
  // end, which would count as part of the check.
  const size_t mark = line.rfind(" *");
  if (mark == std::string::npos || line.substr(mark + 2) != LineCheck(line.substr(0, mark))) {
    return std::nullopt;
  }
  return line.substr(0, mark);
}

}  // namespace kx
