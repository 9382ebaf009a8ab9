/*
 * Reads sector files, the black hole file and the settings file into plain structures. A sector
 * record becomes seven warp words, which MapWarps and HoleWarps cut into two overlapping sets of
 * six: the last six and the first six. The readers that return an optional give nothing for a file
 * that isn't there, while the others leave a failed open to the caller.
 */
#include "check/universe_files.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/sector_record.h"
#include "run/black_hole.h"

namespace kx {
namespace {

// Reads a file to its end in one piece; sector files are small (5000 records are 455,000 bytes).
std::vector<uint8_t> ReadWhole(DosFile& file) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(file.Size(), 0)));
  size_t length = 0;
  for (;;) {
    // Size is only a first guess. A full buffer has to grow before the next read, because a read
    // of zero bytes would look like the end of the file.
    if (length == bytes.size()) bytes.resize(bytes.size() + 65536);
    const size_t got = file.Read(bytes.data() + length, bytes.size() - length);
    if (got == 0) break;
    length += got;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace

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

SectorFileWarps ReadSectorFileWarps(const std::string& path) {
  DosFile file = DosFile::OpenRead(path);
  const std::vector<uint8_t> bytes = ReadWhole(file);
  file.Close();
  SectorFileWarps result;
  const size_t whole = bytes.size() / kSectorRecordSize;
  // Bytes that don't fill a record are counted, not decoded: 200 bytes at 91 a record give 2
  // records and 18 left over.
  result.trailing_bytes = static_cast<int64_t>(bytes.size() % kSectorRecordSize);
  result.records.resize(whole);
  for (size_t k = 0; k < whole; ++k) {
    const uint8_t* record = bytes.data() + k * kSectorRecordSize + kHoleSlotOffset;
    for (size_t w = 0; w < 7; ++w) result.records[k][w] = Get16(record + 2 * w);
  }
  return result;
}

std::optional<SectorFileWarps> ReadOptionalSectorFileWarps(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  return ReadSectorFileWarps(path);
}

std::optional<BlackHoleData> ReadBlackHoleData(const std::string& path) {
  std::optional<DosFile> file;
  try {
    file.emplace(DosFile::OpenRead(path));
  } catch (const DosError&) {
    // A DosError on opening counts as no file, whatever its cause. Reading stands outside the try,
    // so an error there isn't turned into nothing.
    return std::nullopt;
  }
  std::array<uint8_t, kBlackHoleFileSize> bytes{};
  const size_t length = file->Read(bytes.data(), bytes.size());
  file->Close();
  BlackHoleData data;
  // An odd last byte is dropped: 5 bytes give 2 values. An empty file gives 0 values, which is not
  // the same as no file.
  data.values_read = static_cast<int>(length / 2);
  for (int i = 0; i < data.values_read; ++i) data.values[i] = Get16(bytes.data() + 2 * i);
  return data;
}

SettingsRecord ReadSettingsRecord(const std::string& path) {
  DosFile file = DosFile::OpenRead(path);
  SettingsRecord record{};
  file.ReadExact(record.data(), record.size());
  file.Close();
  return record;
}

}  // namespace kx
