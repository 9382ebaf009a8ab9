// The line editor: edits one field in place on the field line, under the rules of its kind,
// and on Enter stores the result into the field's setting; Esc keeps the old value.
#pragma once

#include <optional>
#include <string_view>

#include "edit/field_screen.h"

namespace kx {

// Edits field `number` of the editor's table. Only the setting of that field changes, and
// only on Enter; a number outside the field's legal range is refused with the range box.
void EditField(Editor& editor, int number);

// Reads a number field's edit text as a decimal number: blanks in front are skipped, a sign
// is allowed, and a text that is empty or not a whole number reads as 0.
long ParseFieldNumber(std::string_view text);

}  // namespace kx
