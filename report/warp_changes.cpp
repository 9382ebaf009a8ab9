/*
 * Records are paired by position, and the pairs that differ in any word become changes, each of
 * which can be put into one line of text. The comparison covers the whole record, but the lists of
 * gained and lost sectors see only the slots that MapWarps yields. A change can therefore have
 * nothing added or removed, as when two slots trade places or only word 0 differs.
 */
#include "report/warp_changes.h"

#include <algorithm>

namespace kx {
namespace {

std::vector<int> Targets(const std::optional<WarpWords>& words) {
  std::vector<int> targets;
  if (!words) return targets;
  for (const int16_t warp : MapWarps(*words)) {
    if (warp != 0 && std::find(targets.begin(), targets.end(), warp) == targets.end()) {
      targets.push_back(warp);
    }
  }
  return targets;
}

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string Joined(const std::vector<int>& values) {
  std::string text;
  for (const int value : values) {
    if (!text.empty()) text += ' ';
    text += std::to_string(value);
  }
  return text;
}

// The six slots as the sysop reads them: "162 - 474", trailing empty slots left out.
std::string SlotText(const WarpWords& words) {
  const WarpList slots = MapWarps(words);
  // Trailing empty slots are cut first so that only inner ones show as "-": 162 0 896 0 0 0 leaves
  // `used` at 3 and gives "162 - 896".
  size_t used = slots.size();
  while (used > 0 && slots[used - 1] == 0) --used;
  if (used == 0) return "no warps";
  std::string text;
  for (size_t i = 0; i < used; ++i) {
    if (i > 0) text += ' ';
    text += slots[i] == 0 ? "-" : std::to_string(slots[i]);
  }
  return text;
}

}  // namespace

WarpDelta DeltaOf(const SectorChange& change) {
  const std::vector<int> before = Targets(change.before);
  const std::vector<int> after = Targets(change.after);
  WarpDelta delta;
  // `kept` follows the slot order of the earlier side, even where the later side holds the same
  // sectors in another order.
  for (const int target : before) {
    (Contains(after, target) ? delta.kept : delta.removed).push_back(target);
  }
  for (const int target : after) {
    if (!Contains(before, target)) delta.added.push_back(target);
  }
  return delta;
}

std::string DescribeChange(const SectorChange& change) {
  std::string line = "sector " + std::to_string(change.sector) + ": ";
  // At least one side must hold a record, or this reads an empty optional; CompareWarps produces
  // no change without one. Past the two returns both sides are present.
  if (!change.before) return line + "new record, " + SlotText(*change.after);
  if (!change.after) return line + "record gone, it had " + SlotText(*change.before);
  line += SlotText(*change.before) + " -> " + SlotText(*change.after);
  const WarpDelta delta = DeltaOf(change);
  std::vector<std::string> parts;
  if (!delta.removed.empty()) parts.push_back("removed " + Joined(delta.removed));
  if (!delta.added.empty()) parts.push_back("added " + Joined(delta.added));
  // Equal sets in unequal slots, which includes a gap that moved: 162 896 -> 162 - 896. This must
  // come before the hole part is added, since it relies on `parts` being empty.
  if (parts.empty() && MapWarps(*change.before) != MapWarps(*change.after)) {
    parts.push_back("same warps, new order");
  }
  // Word 0 is not among the slots MapWarps yields, so it is compared here directly.
  const int16_t hole_before = (*change.before)[0];
  const int16_t hole_after = (*change.after)[0];
  if (hole_before != hole_after) {
    parts.push_back("hole slot 1 " + std::to_string(hole_before) + " -> " +
                    std::to_string(hole_after));
  }
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? " (" : "; ") + parts[i];
  if (!parts.empty()) line += ")";
  return line;
}

std::vector<SectorChange> CompareWarps(std::span<const WarpWords> before,
                                       std::span<const WarpWords> after) {
  std::vector<SectorChange> changes;
  const size_t count = std::max(before.size(), after.size());
  for (size_t k = 0; k < count; ++k) {
    SectorChange change{static_cast<int>(k) + 1, std::nullopt, std::nullopt};
    if (k < before.size()) change.before = before[k];
    if (k < after.size()) change.after = after[k];
    // An empty optional differs from a filled one, so a record that only one side holds is listed
    // even when its words are all zero.
    if (change.before != change.after) changes.push_back(change);
  }
  return changes;
}

}  // namespace kx
