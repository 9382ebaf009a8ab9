// What a file holds, told by its size and a SHA-256 digest of every byte. The programs decide
// whether a file changed by this, not by where it lives on the disk: a copy, a restore from an
// archive, a snapshot or a file system that caches attributes keep a file's content, and so its
// fingerprint, while its device, inode and times may all change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "files/file_system.h"

namespace kx {

using Digest = std::array<uint8_t, 32>;

// Feeds bytes in pieces of any size and gives the SHA-256 digest of all of them.
class ContentHasher {
 public:
  ContentHasher();
  void Add(const void* data, size_t size);
  void Add(std::span<const uint8_t> bytes) { Add(bytes.data(), bytes.size()); }
  // The digest of everything added; the hasher is spent afterwards.
  Digest Finish();
  int64_t size() const { return static_cast<int64_t>(length_); }

 private:
  // Compresses `count` whole blocks, with the processor's instructions where it has them.
  void CompressBlocks(const uint8_t* blocks, size_t count);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> block_{};
  size_t filled_ = 0;
  uint64_t length_ = 0;
};

struct Fingerprint {
  int64_t size = 0;
  Digest digest{};

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;

  // "SIZE:HEX" as the journal keeps it, and back; nothing for text of another form.
  std::string Text() const;
  static std::optional<Fingerprint> FromText(const std::string& text);
};

Fingerprint FingerprintOf(std::span<const uint8_t> bytes);

// The fingerprint of the file `path` leads to, read from its start to its end; nothing when
// there is no file at the name. Throws DosError when it is there but cannot be read, and for
// anything but a regular file (never waiting on a FIFO or a device).
std::optional<Fingerprint> FingerprintOfFile(FileSystem& files, const std::string& path);

}  // namespace kx
