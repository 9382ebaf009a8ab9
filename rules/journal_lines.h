// The form of a line of the records kept in the backup folder (a night's journal, the record of
// the last run): each line ends with a check of its own text, so that a line a crash left torn,
// or a tail the disk filled with zeros, is told from a whole one; and the parts the lines hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/content_hash.h"
#include "format/black_hole_file.h"

namespace kx {

// The text of a record's line, its check taken off; nothing for a torn or damaged line.
std::optional<std::string> CheckedLineText(const std::string& line);

// `text` as a journal line: its check and the line end added.
std::string JournalLine(const std::string& text);
// Parts of the journal's lines.
std::string EscapePath(const std::string& path);
std::string PrintText(const std::optional<Fingerprint>& print);
std::string EntryText(const BlackHoleEntry& entry);
// Bytes as lower-case hex, two digits a byte; and back (nothing for text that is not such hex).
std::string HexText(std::string_view bytes);
std::optional<std::string> BytesOfHex(const std::string& text);

// Paths as kept: every %XX taken back to its byte.
std::string UnescapePath(const std::string& text);
// A black-hole entry kept as EntryText gives it; nothing for text that is not one.
std::optional<BlackHoleEntry> EntryFromText(const std::string& text);
// Whether `count` bytes of `text` from `from` on are all there and all digits.
bool IsDigits(const std::string& text, size_t from, size_t count);

}  // namespace kx
