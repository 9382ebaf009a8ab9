// One earlier copy of the sector file against the sector file as it is, as the reports show it:
// kxcheck for the two copies the last night left, the dry run for the sector file before and
// after the run it previews.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/text_out.h"
#include "report/warp_changes.h"

namespace kx {

// The warps of an earlier copy of the sector file against the sector file now.
struct ChangeSection {
  std::string file_name;
  bool present = false;
  std::string note;  // why the section is empty, when it is not present
  size_t before_records = 0;
  std::vector<SectorChange> changes;
};

// Adds the section to `out` under `title`, with `meaning` as its first line and `undone`, when
// given, before it. `shown_above` is a section already shown; when this one holds the very same
// changes (the two earlier copies were alike, as after a run whose holes changed nothing) they
// are not listed twice.
void ChangesSection(TextOut& out, const ChangeSection& c, std::string_view title,
                    std::string_view meaning, const ChangeSection* shown_above = nullptr,
                    std::string_view undone = {});

// One change section as the text report shows it, under `title`, with `meaning` as its first
// line.
std::string RenderChangesText(const ChangeSection& section, std::string_view title,
                              std::string_view meaning);

}  // namespace kx
