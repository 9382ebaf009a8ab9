/*
 * Loads the game's files into plain structures for the reports, with ReadRegularFile doing every
 * read under a size limit. Sector records are reduced to seven warp words each, from which
 * MapWarps and HoleWarps take their two views. The optional readers turn only a missing file into
 * an empty result; other errors go on to the caller.
 */
#include "report/universe_files.h"

#include <algorithm>

#include "files/dos_error.h"
#include "format/black_hole_file.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "report/read_only_file.h"

namespace kx {
namespace {

// A sector number is a 16-bit value, so no sector file holds more records than this; a larger
// file is not read into memory.
constexpr int64_t kMostSectorFileBytes = 32767 * static_cast<int64_t>(kSectorRecordSize) + 90;

}  // namespace

// Skips word 0, which belongs to the hole features alone. The two views overlap in words 1 to 5.
WarpList MapWarps(const WarpWords& words) {
  WarpList list;
  std::copy(words.begin() + 1, words.end(), list.begin());
  return list;
}

WarpList HoleWarps(const WarpWords& words) {
  WarpList list;
  std::copy(words.begin(), words.begin() + 6, list.begin());
  return list;
}

SectorFileWarps ReadSectorFileWarps(FileSystem& files, const std::string& path) {
  const FileContent content =
      ReadRegularFile(files, path, static_cast<size_t>(kMostSectorFileBytes));
  // Tests the size at opening, as the bytes are already cut to the limit and would pass for a
  // complete file.
  if (content.size > kMostSectorFileBytes) {
    throw DosError(
        kAccessDenied, FileOp::kRead, path,
        std::to_string(content.size) + " bytes, more than a sector file of 32767 sectors holds");
  }
  const std::vector<uint8_t>& bytes = content.bytes;
  SectorFileWarps result;
  // With 91-byte records, 200 bytes give 2 whole records and 18 trailing bytes.
  const size_t whole = bytes.size() / kSectorRecordSize;
  result.trailing_bytes = static_cast<int64_t>(bytes.size() % kSectorRecordSize);
  result.records.resize(whole);
  for (size_t k = 0; k < whole; ++k) {
    // Points at the first warp word, offset 43, so word 6 is read at 43 + 12 = 55.
    const uint8_t* record = bytes.data() + k * kSectorRecordSize + kHoleSlotOffset;
    for (size_t w = 0; w < 7; ++w) result.records[k][w] = Get16(record + 2 * w);
  }
  return result;
}

std::optional<SectorFileWarps> ReadOptionalSectorFileWarps(FileSystem& files,
                                                           const std::string& path) {
  try {
    return ReadSectorFileWarps(files, path);
  } catch (const DosError& error) {
    if (IsMissingFile(error)) return std::nullopt;
    throw;
  }
}

std::optional<BlackHoleData> ReadBlackHoleData(FileSystem& files, const std::string& path) {
  FileContent content;
  try {
    content = ReadRegularFile(files, path, kBlackHoleFileSize);
  } catch (const DosError& error) {
    if (IsMissingFile(error)) return std::nullopt;
    throw;
  }
  BlackHoleData data;
  // Halving drops an odd last byte: 5 bytes give 2 values, and the other values stay 0.
  data.values_read = static_cast<int>(content.bytes.size() / 2);
  for (int i = 0; i < data.values_read; ++i) data.values[i] = Get16(content.bytes.data() + 2 * i);
  return data;
}

SettingsRecord ReadSettingsRecord(FileSystem& files, const std::string& path) {
  const FileContent content = ReadRegularFile(files, path, kSettingsRecordSize);
  // A longer file was cut to one record by the limit, so past this test the copy fills the record
  // exactly.
  if (content.bytes.size() < kSettingsRecordSize) {
    throw DosError(kDiskReadError, FileOp::kRead, path);
  }
  SettingsRecord record{};
  std::copy(content.bytes.begin(), content.bytes.end(), record.begin());
  return record;
}

}  // namespace kx
