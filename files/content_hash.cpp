/*
 * Hashes bytes with SHA-256 and pairs the digest with the byte count as a fingerprint that can be
 * written as text and read back. Bytes enter through Add, which keeps an unfinished block in
 * block_ and passes whole 64-byte blocks to CompressBlocks, which updates state_. Finish sends its
 * padding through the same Add and then reads the digest out of state_, so it must come last. The
 * fingerprint functions for memory and for files are built on top of this.
 */
#include "files/content_hash.h"

#include <cstring>
#include <vector>

#include "files/content_hash_compress.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_copy.h"

namespace kx {
namespace {

constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31, as a shift by 32 is undefined; the callers here use 2 to 25.
uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// after a shift by 24.
uint32_t Get32BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Capital letters give -1 like other foreign characters, so a digest has just one accepted
// spelling, the one Text writes.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The portable compression of one block.
void CompressBlock(std::array<uint32_t, 8>& state_, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = Get32BigEndian(block + 4 * i);
  // Each word is made from those 16, 15, 7 and 2 places before it, so the loop must run upwards.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten, and e needs the old d.
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
  state_[4] += e, state_[5] += f, state_[6] += g, state_[7] += h;
}

// The constants parameter is unnamed because CompressBlock reads kRoundConstants itself; it is
// there to match the BlockCompressor signature.
void CompressPortably(std::array<uint32_t, 8>& state, const uint8_t* blocks, size_t count,
                      const uint32_t*) {
  for (size_t i = 0; i < count; ++i) CompressBlock(state, blocks + 64 * i);
}

}  // namespace

BlockCompressor PortableBlockCompressor() { return CompressPortably; }

const uint32_t* RoundConstants() { return kRoundConstants.data(); }

ContentHasher::ContentHasher()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void ContentHasher::CompressBlocks(const uint8_t* blocks, size_t count) {
  // Chosen at the first call and kept for the whole process, so the processor is not asked again
  // for every block.
  static const BlockCompressor compress =
      FastBlockCompressor() != nullptr ? FastBlockCompressor() : PortableBlockCompressor();
  compress(state_, blocks, count, kRoundConstants.data());
}

void ContentHasher::Add(const void* data, size_t size) {
  // Nothing to add may come without storage behind it (an empty file's bytes), which memcpy
  // must not be given.
  if (size == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  length_ += size;
  // An unfinished block is topped up first. With 60 bytes held and 100 added, 4 complete the
  // block, 64 are compressed straight from the caller's memory and 32 stay in block_.
  if (filled_ > 0) {
    const size_t take = std::min(size, block_.size() - filled_);
    std::memcpy(block_.data() + filled_, bytes, take);
    filled_ += take, bytes += take, size -= take;
    // Without this return the end of the function would set filled_ to the remaining size, 0, and
    // lose the bytes held so far.
    if (filled_ < block_.size()) return;
    CompressBlocks(block_.data(), 1);
    filled_ = 0;
  }
  if (size >= block_.size()) {
    const size_t blocks = size / block_.size();
    CompressBlocks(bytes, blocks);
    bytes += blocks * block_.size();
    size -= blocks * block_.size();
  }
  // Fewer than 64 bytes are left here, possibly none, so they fit at the start of the empty block.
  std::memcpy(block_.data(), bytes, size);
  filled_ = size;
}

Digest ContentHasher::Finish() {
  // Taken before the padding, because Add counts the padding bytes in length_ too.
  const uint64_t bits = length_ * 8;
  const uint8_t pad = 0x80;
  // A 0x80 byte and then zeros lead up to position 56, leaving 8 bytes for the length. After 3
  // bytes of data that takes 52 zeros; with 60 bytes in the block the zeros run over into another
  // block.
  Add(&pad, 1);
  const uint8_t zero = 0;
  while (filled_ != 56) Add(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  // These 8 bytes fill the block exactly, which makes Add compress it and completes state_.
  Add(length, sizeof length);
  Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string Fingerprint::Text() const {
  std::string text = std::to_string(size) + ":";
  for (const uint8_t byte : digest) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 15];
  }
  return text;
}

std::optional<Fingerprint> Fingerprint::FromText(const std::string& text) {
  // At most 18 digits are accepted, so the size stays below 10^18 and cannot overflow int64_t. The
  // exact length check keeps the digest loop below inside the text.
  const size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos || colon > 18 ||
      text.size() != colon + 1 + 2 * Digest().size()) {
    return std::nullopt;
  }
  Fingerprint print;
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    print.size = print.size * 10 + (text[i] - '0');
  }
  for (size_t i = 0; i < print.digest.size(); ++i) {
    const int high = HexValue(text[colon + 1 + 2 * i]);
    const int low = HexValue(text[colon + 2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    print.digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return print;
}

Fingerprint FingerprintOf(std::span<const uint8_t> bytes) {
  ContentHasher hasher;
  hasher.Add(bytes);
  // Braces evaluate from left to right, so size() is read before Finish adds the padding to the
  // count.
  return {hasher.size(), hasher.Finish()};
}

std::optional<Fingerprint> FingerprintOfFile(FileSystem& files, const std::string& path) {
  // Only ENOENT becomes an empty result; with another error the open is still tried.
  if (InspectFile(files, path).error == ENOENT) return std::nullopt;
  DosFile file = DosFile::OpenRead(files, path);
  const Fingerprint print = FingerprintOfRest(file);
  file.Close();
  return print;
}

}  // namespace kx
