/*
 * Lays out one comparison of warps as report text, ending early when the copy is absent or its
 * changes equal a list already shown.
 */
#include "report/change_section.h"

#include <algorithm>

#include "format/cp437.h"

namespace kx {

void ChangesSection(TextOut& out, const ChangeSection& c, std::string_view title,
                    std::string_view meaning, const ChangeSection* shown_above,
                    std::string_view undone) {
  out.Heading(title);
  if (!undone.empty()) out.Line(undone);
  out.Field("Earlier copy", Cp437ToUtf8(c.file_name));
  if (!c.present) {
    out.Field("State", c.note);
    return;
  }
  out.Line(meaning);
  out.Field("Sectors changed", std::to_string(c.changes.size()));
  // An empty list is left out of this test, so two copies without changes never refer the reader
  // to a list above.
  if (!c.changes.empty() && shown_above != nullptr && shown_above->present &&
      shown_above->changes == c.changes) {
    out.Line("(the same sectors and warps as listed above)");
    return;
  }
  // 20 * 5 = 100 lines. The loop and More must share this limit, or the sum of the rest would be
  // wrong.
  constexpr size_t kShownChanges = kShownLines * 5;
  for (size_t i = 0; i < std::min(c.changes.size(), kShownChanges); ++i) {
    out.Line(DescribeChange(c.changes[i]));
  }
  out.More(c.changes.size(), kShownChanges);
}

std::string RenderChangesText(const ChangeSection& section, std::string_view title,
                              std::string_view meaning) {
  TextOut out;
  ChangesSection(out, section, title, meaning);
  return out.text();
}

}  // namespace kx
