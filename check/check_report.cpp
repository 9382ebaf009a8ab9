/*
 * Folds sector numbers into runs of consecutive numbers and writes those runs as text; an empty
 * list gives no runs and an empty text.
 */
#include "check/check_report.h"

namespace kx {

std::vector<std::pair<int, int>> SectorRanges(const std::vector<int>& sectors) {
  std::vector<std::pair<int, int>> ranges;
  for (size_t i = 0; i < sectors.size();) {
    size_t j = i;
    while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1) ++j;
    // A lone sector is its own first and last: {4, 5, 9} gives {4, 5} and {9, 9}.
    ranges.emplace_back(sectors[i], sectors[j]);
    i = j + 1;
  }
  return ranges;
}

std::string FormatRanges(const std::vector<int>& sectors) {
  std::string text;
  for (const auto& [first, last] : SectorRanges(sectors)) {
    if (!text.empty()) text += ", ";
    text += std::to_string(first);
    if (last > first) {
      text += '-';
      text += std::to_string(last);
    }
  }
  return text;
}

}  // namespace kx
