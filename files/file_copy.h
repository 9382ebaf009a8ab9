// The one way the programs copy a file's content: a piece at a time, never the whole file in
// memory, optionally fingerprinting every byte that passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/content_hash.h"
#include "files/dos_file.h"

namespace kx {

constexpr size_t kCopyPieceSize = size_t{64} * 1024;

// Takes the bytes of a read that only fingerprints them.
struct DiscardedBytes {
  void Write(const void*, size_t) {}
};

// Copies every byte `from` holds from where it stands to its end onto `to` (anything with
// Write(const void*, size_t): an open file, a staging file), adding each to `hasher` when one is
// given, and returns how many bytes passed.
template <typename Destination>
int64_t CopyContent(DosFile& from, Destination& to, ContentHasher* hasher = nullptr) {
  std::vector<uint8_t> piece(kCopyPieceSize);
  int64_t copied = 0;
  while (const size_t n = from.Read(piece.data(), piece.size())) {
    if (hasher != nullptr) hasher->Add(piece.data(), n);
    to.Write(piece.data(), n);
    copied += static_cast<int64_t>(n);
  }
  return copied;
}

// The fingerprint of what `file` holds from where it stands to its end.
inline Fingerprint FingerprintOfRest(DosFile& file) {
  ContentHasher hasher;
  DiscardedBytes nowhere;
  CopyContent(file, nowhere, &hasher);
  return {hasher.size(), hasher.Finish()};
}

}  // namespace kx
