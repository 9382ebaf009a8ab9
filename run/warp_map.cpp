#include "run/warp_map.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_copy.h"
#include "files/game_paths.h"
#include "files/staged_file.h"
#include "format/sector_record.h"

namespace kx {
namespace {

// Records moved through memory at once by the load and the save.
constexpr int kRecordsPerChunk = 500;
constexpr int kAlertPauseMs = 50000;

// The block's address as two 16-bit numbers, "high:low".
std::string AddressText(uintptr_t address) {
  return std::to_string((address >> 16) & 0xFFFF) + ":" + std::to_string(address & 0xFFFF);
}

// Shows the alert for slot `slot` of `sector`, logs it and waits, then sets the slot to 1.
void RepairSlot(RunContext& run, WarpMap& map, int sector, int slot) {
  TextScreen& screen = run.screen;
  screen.SetWindow(1, 1, TextScreen::kColumns, TextScreen::kRows);
  screen.ClearWindow();
  screen.SetTextColour(kWhite);
  screen.SetTextBackground(kGreen);
  screen.ClearWindow();
  screen.WriteLine("****** WARP TABLE INTEGRITY FAILURE!!!!!!! *****\a\a");

  run.sysop_log->WriteLine("");
  run.sysop_log->WriteLine("*** WARP TABLE INTEGRITY ERROR @ Sector:" + std::to_string(sector) +
                           " Warp #:" + std::to_string(slot));

  const std::string rule(52, '=');
  for (const char* line : {"", rule.c_str(), "", "RIdov Korvex Detected a warp table error and has",
                           "", "corrected it. Please inform your Sysop!!", "", rule.c_str(), ""}) {
    run.user_log->WriteLine(line);
  }
  run.clock.Pause(kAlertPauseMs);
  map.SetSlot(sector, slot, 1);
}

// Takes the slots of one record read from the live file into the map and repairs bad ones.
void LoadSector(RunContext& run, WarpMap& map, int sector, const uint8_t* bytes) {
  SectorRecord record;
  std::copy_n(bytes, kSectorRecordSize, record.begin());
  const int n = map.sector_count();
  for (int slot = 1; slot <= kWarpSlots; ++slot) map.SetSlot(sector, slot, MapSlot(record, slot));
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    const int16_t value = map.Slot(sector, slot);
    if (value > n || value < 0) RepairSlot(run, map, sector, slot);
  }
  if (sector == 1 || sector % WarpMap::kRowsPerBlock == 0) {
    const int block = sector / WarpMap::kRowsPerBlock + 1;
    run.screen.WriteLine("Boundary @ " + std::to_string(sector) + " >" +
                         AddressText(map.BlockAddress(block)));
  }
}

// The working copy takes the place of whatever stands at its name. Were that name the live
// file's or the sector file's under the BBS path (the data path naming the directory of either),
// or the name either's link leads to, the copy would replace that file with the records read
// so far: that is refused with error 5 before anything is written.
void RefuseWorkingCopyOverSectorFile(FileSystem& files, const ControlRecord& c) {
  const std::string copy_path = WorkingCopyPath(files, c);
  const std::string copy = AbsoluteName(files, copy_path, true);
  for (const std::string& sector : {LiveSectorPath(files, c), SectorFilePath(files, c)}) {
    for (const bool keep_last_link : {true, false}) {
      if (::strcasecmp(copy.c_str(), AbsoluteName(files, sector, keep_last_link).c_str()) == 0) {
        throw DosError(kAccessDenied, FileOp::kCreate, copy_path, "the sector file itself");
      }
    }
  }
}

}  // namespace

WarpMap::WarpMap(int sector_count) : sector_count_(sector_count) {}

WarpMap WarpMap::Reserved(int sector_count) {
  WarpMap map(sector_count);
  for (int block = 1; block <= kBlocks; ++block) map.ReserveBlock(block);
  return map;
}

void WarpMap::ReserveBlock(int block) { blocks_[block - 1] = std::make_unique<Block>(); }

uintptr_t WarpMap::BlockAddress(int block) const {
  return reinterpret_cast<uintptr_t>(blocks_[block - 1]->data());
}

void WarpMap::Release() {
  for (int block = kBlocks; block >= 1; --block) blocks_[block - 1].reset();
}

WarpMap LoadWarpMap(RunContext& run) {
  const ControlRecord& c = run.control;
  const int n = c.SectorCount;
  run.sysop_log->WriteLine("***** Loading Sector Map ******");

  WarpMap map(n);
  for (int block = 1; block <= WarpMap::kBlocks; ++block) {
    const std::string number = std::to_string(block);
    run.screen.WriteLine("Allocating 500 Sectors Memory #" + number);
    map.ReserveBlock(block);
    run.screen.Write("(" + number + ")HEAP @:" + AddressText(map.BlockAddress(block)) + "  ");
  }
  run.screen.WriteLine("Reading Universe");

  const std::string live_path = LiveSectorPath(run.files, c);
  DosFile live = DosFile::OpenReadWrite(run.files, live_path);
  const FileIdentity live_identity = FileIdentity::Of(live);
  RefuseWorkingCopyOverSectorFile(run.files, c);
  // A scratch file this run reads back, not flushed: the commit writes it whole at the end.
  StagedFile working_copy(run.files, WorkingCopyPath(run.files, c), LinkRule::kReplaceLink);
  working_copy.SetDurability(Durability::kScratch);
  working_copy.TakeModeFrom(live_path);
  ContentHasher live_content;
  std::vector<uint8_t> chunk(kRecordsPerChunk * kSectorRecordSize);
  for (int first = 1; first <= n; first += kRecordsPerChunk) {
    const int wanted = std::min(kRecordsPerChunk, n - first + 1);
    const size_t length = live.Read(chunk.data(), wanted * kSectorRecordSize);
    // The working copy gets every whole record read, as read, before the records are checked.
    const int whole = static_cast<int>(length / kSectorRecordSize);
    live_content.Add(chunk.data(), length);
    working_copy.Write(chunk.data(), whole * kSectorRecordSize);
    for (int i = 0; i < whole; ++i) LoadSector(run, map, first + i, &chunk[i * kSectorRecordSize]);
    if (whole < wanted) {
      working_copy.Commit();
      throw DosError(kDiskReadError, FileOp::kRead, live_path);
    }
  }
  // The records past N are the game's too; the save carries them over, so they count in what
  // the file held.
  DiscardedBytes counted_only;
  CopyContent(live, counted_only, &live_content);
  live.Close();
  working_copy.Commit();
  map.set_live_read({live_identity, {live_content.size(), live_content.Finish()}});
  return map;
}

void SaveWarpMap(RunContext& run, WarpMap& map) {
  const ControlRecord& c = run.control;
  const int n = map.sector_count();
  run.screen.WriteLine("writing Universe");

  const std::string copy_path = WorkingCopyPath(run.files, c);
  DosFile working_copy = DosFile::OpenRead(run.files, copy_path);
  const std::string live_path = LiveSectorPath(run.files, c);
  StagedFile staged(run.files, live_path);
  staged.ExpectTarget(map.live_read());
  std::vector<uint8_t> chunk(kRecordsPerChunk * kSectorRecordSize);
  for (int first = 1; first <= n; first += kRecordsPerChunk) {
    const int count = std::min(kRecordsPerChunk, n - first + 1);
    working_copy.ReadExact(chunk.data(), count * kSectorRecordSize);
    for (int i = 0; i < count; ++i) {
      SectorRecord record;
      uint8_t* bytes = &chunk[i * kSectorRecordSize];
      std::copy_n(bytes, kSectorRecordSize, record.begin());
      for (int slot = 1; slot <= kWarpSlots; ++slot) {
        SetMapSlot(record, slot, map.Slot(first + i, slot));
      }
      std::copy(record.begin(), record.end(), bytes);
    }
    staged.Write(chunk.data(), count * kSectorRecordSize);
  }
  working_copy.Close();

  // Records past N, and any partial record at the end, are the game's too: carry them over.
  DosFile live = DosFile::OpenRead(run.files, live_path);
  live.Seek(static_cast<int64_t>(n) * kSectorRecordSize);
  CopyContent(live, staged);
  live.Close();
  staged.Commit();

  map.Release();
  run.sysop_log->WriteLine("***** Saving Sector Map ******");
}

}  // namespace kx
