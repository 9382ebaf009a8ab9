// How text reaches a stream: as UTF-8, or as ASCII look-alikes for a terminal whose character set
// is not UTF-8. There a UTF-8 byte from 0x80 to 0x9F would act as a C1 control code (0x9B starts
// a control sequence), so no such byte may go to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kx {

enum class TextForm : uint8_t { kUtf8, kAsciiLookAlike };

// UTF-8 for anything but a terminal (a log file, a pipe, a script) in every locale; for a
// terminal, UTF-8 when the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 as its character set,
// look-alikes otherwise. The locale is looked up without making it the program's own, so that the
// case-insensitive matching of DOS names stays the same in every locale.
TextForm TextFormFor(int fd);
TextForm TextFormFor(std::FILE* stream);

// The glyph of a code page 437 byte: in UTF-8, or as its printable ASCII look-alike.
void AppendCp437Glyph(std::string& out, uint8_t byte, TextForm form);

// Every byte of `cp437` as its glyph in `form`, control bytes included.
std::string Cp437ForStream(std::string_view cp437, TextForm form);

// `line` (code page 437 bytes, as names from the control file hold them) as its glyphs for
// `stream`, and a line end.
void WriteCp437Line(std::FILE* stream, std::string_view line);

// A message of the programs' own: ASCII words around names that hold code page 437 bytes (from
// the game's files) or UTF-8 (host paths, the command line). A run of bytes from 0x80 on that is
// valid UTF-8 of characters from U+00A0 on throughout is taken as those characters; the bytes of
// any other run are code page 437 bytes. Line feeds and tabs stay; every other control byte is
// shown as \xNN. In UTF-8 form each character goes out in UTF-8, so that UTF-8 text comes out as
// it went in; in look-alike form each goes out as the look-alike of its code page 437 byte, or
// '?' where code page 437 has none.
std::string MessageForStream(std::string_view text, TextForm form);

// `text` as MessageForStream gives it for `stream`, written and flushed; false when the stream
// failed.
bool WriteMessage(std::FILE* stream, std::string_view text);

}  // namespace kx
