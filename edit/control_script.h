// The control file as lines of text, for scripts: every field printed as NAME=VALUE, and
// NAME=VALUE assignments applied under the editor's own rules, so that a sysop can read and
// change settings without the full screen.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437_output.h"
#include "edit/field_table.h"
#include "format/control_record.h"

namespace kx {

// Every field of the control image, one "NAME=VALUE" line each, in the file's order, under the
// control record's member names:
// - a text as UTF-8, each byte as its code page 437 glyph (byte 0 as U+2400, the symbol for
//   null, as the glyph of byte 0 is a blank);
// - a flag as "on" (byte 1) or "off" (byte 0); a byte the editor never writes (2 to 255,
//   which counts as on) as its number, so that nothing is lost;
// - a number in decimal;
// - the reserved field as 60 hexadecimal digits.
// A text whose slot holds bytes other than 0 past the text (leftovers of an earlier, longer
// value, which no program reads) is followed by a "NAME.Unused=HEX" line with those bytes, so
// that the lines describe every byte of the file.
// In look-alike form, for a terminal whose character set is not UTF-8 (where the bytes of a UTF-8
// glyph could act as controls), each text byte beyond ASCII is shown as the printable ASCII
// look-alike the editor's screen gives it there: lines to read, no longer ones to set back.
std::string PrintSettings(const ControlImage& settings, TextForm form = TextForm::kUtf8);

// Applies "NAME=VALUE" assignments, as --print writes them, to `settings`. A value is checked
// as the editor's field table checks a typed one: a text of at most the field's input width in
// characters of code page 437 (none of them a control byte, 0 to 31), a number in digits only, no
// more of them than the field's input width, within the field's legal range, a flag "on", "off",
// "1" or "0" (any case). A value the editor would refuse is taken only when the field already holds
// it, so that whatever --print shows can be set again. A text that is set leaves 0 in its slot past
// the text, unless a NAME.Unused assignment gives those bytes (applied after every other
// assignment, whatever the order); Reserved takes up to 30 bytes in hexadecimal, the rest 0. A
// later assignment to the same name wins. Returns the refusal of the first bad assignment (one
// line, naming it), with `settings` left as it was; an empty text when all were applied.
std::string SetSettings(ControlImage& settings, const FieldTable& fields,
                        const std::vector<std::string>& assignments);

// Whether `argument` is an assignment to a field: NAME=VALUE under a name SetSettings knows.
bool IsFieldAssignment(std::string_view argument);

// The numbers of the fields that `assignments` name (a NAME.Unused one names its text).
std::set<int> NamedFields(const FieldTable& fields, const std::vector<std::string>& assignments);

}  // namespace kx
