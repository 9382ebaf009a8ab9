#include "run/rewarp.h"

#include <algorithm>
#include <optional>
#include <string>

#include "console/screen.h"
#include "format/sector_record.h"

namespace kx {
namespace {

// Chance of a further target: draw(50) above this value.
constexpr int kFurtherTargetAbove = 30;

// Sets the first slot of `x` that holds `v` to `w`. When none holds it, writes
// " Preserving OneWay Warp" to the screen and changes nothing.
void ReplaceWarp(TextScreen& screen, WarpMap& map, int x, int v, int w) {
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    if (map.Slot(x, slot) == v) {
      map.SetSlot(x, slot, static_cast<int16_t>(w));
      return;
    }
  }
  screen.WriteLine(" Preserving OneWay Warp");
}

// Whether `x` warps to `v` afterwards: the first slot that holds `v` answers yes, the first
// empty slot takes `v` and answers yes; a full list without `v` answers no.
bool AddWarp(WarpMap& map, int x, int v) {
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    const int16_t value = map.Slot(x, slot);
    if (value == v) return true;
    if (value == 0) {
      map.SetSlot(x, slot, static_cast<int16_t>(v));
      return true;
    }
  }
  return false;
}

// Whether slot 5 of `x` is empty, so that a join can still give it a warp.
bool HasRoom(const WarpMap& map, int x) { return map.Slot(x, 5) == 0; }

class Rewarp {
 public:
  Rewarp(RunContext& run, WarpMap& map) : run_(run), map_(map), n_(map.sector_count()) {}

  // One attempt: draws S and rewarps it when its case and its neighbours allow.
  void Attempt() {
    s_ = run_.random.Draw(static_cast<uint16_t>(n_ - 10)) + 11;
    if (Filled(s_, 2) && !Filled(s_, 3)) {
      TwoWarps();
    } else if (Filled(s_, 3) && !Filled(s_, 4)) {
      ThreeWarps();
    } else if (Filled(s_, 4) && !Filled(s_, 5)) {
      FourWarps();
    }
  }

 private:
  bool Filled(int sector, int slot) const { return map_.Slot(sector, slot) != 0; }

  // Reads the former neighbours from slots 1 to `count` of S. False when one of those slots is
  // empty (a list with a gap): such a sector is left alone.
  bool ReadNeighbours(int count) {
    for (int k = 1; k <= count; ++k) {
      neighbours_[k - 1] = map_.Slot(s_, k);
      if (neighbours_[k - 1] == 0) return false;
    }
    return true;
  }

  void Announce() { run_.screen.WriteLine("Rewarping " + std::to_string(s_)); }

  void Bypass(int a, int b) {
    ReplaceWarp(run_.screen, map_, a, s_, b);
    ReplaceWarp(run_.screen, map_, b, s_, a);
  }

  // Joins x to y both ways when x takes y; answers whether x took it.
  bool Join(int x, int y) {
    if (!AddWarp(map_, x, y)) return false;
    AddWarp(map_, y, x);
    return true;
  }

  // Whether at least `needed` of the first `count` neighbours have slot 5 empty.
  bool RoomAmongNeighbours(int count, int needed) const {
    int room_count = 0;
    for (int k = 0; k < count; ++k) room_count += HasRoom(map_, neighbours_[k]) ? 1 : 0;
    return room_count >= needed;
  }

  // Empties S's list; the targets drawn from here on fill it.
  void EmptyS() {
    for (int slot = 1; slot <= kWarpSlots; ++slot) map_.SetSlot(s_, slot, 0);
    target_count_ = 0;
  }

  bool FurtherTarget() { return run_.random.Draw(50) > kFurtherTargetAbove; }

  // Draws a target whose slot `free_slot` is empty and that is none of the targets drawn so
  // far, and joins it to S both ways. False when no such sector turned up within the limit.
  bool DrawTarget(int free_slot) {
    const long limit = TargetDrawLimit(n_);
    for (long tries = 0; tries < limit; ++tries) {
      const int t = run_.random.Draw(static_cast<uint16_t>(n_)) + 1;
      if (Filled(t, free_slot) ||
          std::find(targets_, targets_ + target_count_, t) != targets_ + target_count_) {
        continue;
      }
      AddWarp(map_, t, s_);
      AddWarp(map_, s_, t);
      targets_[target_count_++] = t;
      return true;
    }
    run_.screen.WriteLine("No new warp found for " + std::to_string(s_) + " after " +
                          std::to_string(limit) + " draws");
    return false;
  }

  void TwoWarps() {
    if (!ReadNeighbours(2)) return;
    const auto [a, b, c, d] = neighbours_;
    Announce();
    Bypass(a, b);
    EmptyS();
    if (!DrawTarget(3) || !FurtherTarget()) return;
    DrawTarget(3);
  }

  void ThreeWarps() {
    if (!ReadNeighbours(3) || !RoomAmongNeighbours(3, 2)) return;
    const auto [a, b, c, d] = neighbours_;
    Announce();
    Bypass(a, b);
    if (!Join(b, c)) Join(c, a);
    EmptyS();
    if (!DrawTarget(4) || !FurtherTarget()) return;
    if (!DrawTarget(4) || !FurtherTarget()) return;
    DrawTarget(3);
  }

  void FourWarps() {
    if (!ReadNeighbours(4) || !RoomAmongNeighbours(4, 3)) return;
    const auto [a, b, c, d] = neighbours_;
    Announce();
    Bypass(a, b);
    Join(b, c);
    Join(c, a);
    if (!Join(d, a) && !Join(d, b)) Join(d, c);
    EmptyS();
    if (!DrawTarget(4) || !DrawTarget(4)) return;
    if (FurtherTarget()) DrawTarget(4);
  }

  RunContext& run_;
  WarpMap& map_;
  const int n_;
  int s_ = 0;
  int neighbours_[4] = {};
  int targets_[3] = {};
  int target_count_ = 0;
};

}  // namespace

void RewarpSectors(RunContext& run, WarpMap& map) {
  const int r = run.control.RewarpCount;
  run.sysop_log->WriteLine("PemaWarps : " + std::to_string(r));
  if (r < 1) return;
  if (map.sector_count() < 11) {
    run.screen.WriteLine("No sector to rewarp: sectors 1 to 10 are never rewarped");
    return;
  }
  Rewarp rewarp(run, map);
  for (int attempt = 0; attempt < r; ++attempt) rewarp.Attempt();
}

}  // namespace kx
