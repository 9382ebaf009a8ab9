// The warp map: the six warp slots of every sector in memory, loaded from the sector file,
// changed by the rewarping and the duplicate removal, and saved back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/file_identity.h"
#include "files/file_system.h"
#include "files/staged_file.h"
#include "run/run_context.h"

namespace kx {

// The slots live in eleven separately reserved blocks of 500 rows of six slots (6000 bytes
// each). Sector s lies in block s / 500 + 1 at row s % 500, so row 0 of block 1 serves no sector
// and block 11 holds only sector 5000.
class WarpMap {
 public:
  static constexpr int kBlocks = 11;
  static constexpr int kRowsPerBlock = 500;
  static constexpr int kMaxSectors = 5000;
  static constexpr size_t kBlockSize = kRowsPerBlock * 6 * sizeof(int16_t);
  static_assert(kBlockSize == 6000);

  // A map for `sector_count` sectors (0 to 5000) with no block reserved yet.
  explicit WarpMap(int sector_count);
  // A map for `sector_count` sectors with all blocks reserved and every slot empty.
  static WarpMap Reserved(int sector_count);

  WarpMap(WarpMap&&) noexcept = default;
  WarpMap& operator=(WarpMap&&) noexcept = default;
  WarpMap(const WarpMap&) = delete;
  WarpMap& operator=(const WarpMap&) = delete;

  int sector_count() const { return sector_count_; }

  // Reserves block `block` (1 to 11) with every slot empty; throws std::bad_alloc when memory
  // runs out.
  void ReserveBlock(int block);
  // The address of a reserved block, for the load's screen lines.
  uintptr_t BlockAddress(int block) const;
  // Releases the blocks, from block 11 down to block 1. The slots are no longer accessible.
  void Release();

  // REQUIRES: the blocks reserved, 1 <= sector <= sector_count(), 1 <= slot <= 6.
  int16_t Slot(int sector, int slot) const { return Row(sector)[slot - 1]; }
  void SetSlot(int sector, int slot, int16_t value) { Row(sector)[slot - 1] = value; }

  // The live sector file as the load read it; the save replaces only that file.
  const std::optional<FileAsRead>& live_read() const { return live_read_; }
  void set_live_read(const FileAsRead& read) { live_read_ = read; }

 private:
  using Block = std::array<int16_t, kRowsPerBlock * 6>;

  int16_t* Row(int sector) const {
    return blocks_[sector / kRowsPerBlock]->data() + (sector % kRowsPerBlock) * 6;
  }

  int sector_count_;
  std::array<std::unique_ptr<Block>, kBlocks> blocks_;
  std::optional<FileAsRead> live_read_;
};

// Host paths of the warp map's working copy (`DataPath` + `SectorFileName`) and of the live
// sector file it loads and saves (`SectorFileName` in the current directory).
std::string WorkingCopyPath(FileSystem& files, const ControlRecord& control);
std::string LiveSectorPath(FileSystem& files, const ControlRecord& control);

// Reserves the blocks, reads the first N records of the live sector file `SectorFileName`
// (current directory) into the map and stages them as the working copy `DataPath` +
// `SectorFileName`, which replaces the earlier one (a link there too) once all are read and
// takes the live file's permissions. A slot outside 0 to N is repaired to 1 with the integrity
// alert (screen, both logs, a 50-second pause); the working copy keeps the value as read. A
// working copy that would be the live file or the sector file under the BBS path is refused
// with error 5 before anything is written.
// REQUIRES: 0 <= SectorCount <= 5000, the logs open. Throws DosError when a file operation
// fails, among them a live file with fewer than N records; the live file is then unchanged.
WarpMap LoadWarpMap(RunContext& run);

// Writes the map into the live sector file: the records of the working copy with their six
// slots replaced, followed by the live file's own bytes past record N, unchanged. The new file
// is staged beside the live one and renamed into place, so a failure leaves the live file as
// it was; so does a live file that someone else changed since the load read it (Refusal).
// Releases the map's blocks afterwards.
void SaveWarpMap(RunContext& run, WarpMap& map);

}  // namespace kx
