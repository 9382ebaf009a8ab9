/*
 * Checks the hasher against known SHA-256 digests, against itself when the input is cut up
 * differently, and the two block compressors against each other. The file test changes one byte on
 * disk and compares fingerprints, and the last test takes a fingerprint to text and back and tries
 * malformed text.
 */
#include "files/content_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/content_hash_compress.h"
#include "tests/test_support.h"

namespace kx {
namespace {

// Drops the size and colon that Text puts in front, leaving the 64 hex digits.
std::string Hex(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const std::string print = FingerprintOf({bytes, text.size()}).Text();
  return print.substr(print.find(':') + 1);
}

TEST(ContentHashTest, KnownDigests) {
  EXPECT_EQ(Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Nothing at all, as an empty file's bytes come: no storage behind them.
  EXPECT_EQ(FingerprintOf(std::vector<uint8_t>{}).Text(),
            "0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room for the length after the 0x80 byte, so the padding needs a second
  // block.
  EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks, so the padding forms a block of its own.
  EXPECT_EQ(Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ContentHashTest, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::vector<uint8_t> bytes(70000);
  // i * 7 alone repeats every 256 bytes; the slowly growing i / 251 breaks that up, so blocks that
  // were swapped or repeated would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const Fingerprint whole = FingerprintOf(bytes);
  // The sizes reach the different paths of Add: 1 always goes through the buffer, 64 is compressed
  // directly until the last 48 bytes, and 63 and 65 shift the block boundary with each piece.
  for (const size_t piece : {1, 55, 63, 64, 65, 4096, 65537}) {
    ContentHasher hasher;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      hasher.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ((Fingerprint{hasher.size(), hasher.Finish()}), whole) << piece;
  }
}

// The processor's SHA instructions, where this machine has them, give the portable digest.
TEST(ContentHashTest, TheProcessorsCompressionIsThePortableOne) {
  const BlockCompressor fast = FastBlockCompressor();
  if (fast == nullptr) GTEST_SKIP() << "this machine or build has no SHA instructions";
  // 37 blocks in one call also test how the state is carried from block to block.
  std::vector<uint8_t> blocks(64 * 37);
  uint32_t x = 12345;
  // A fixed seed makes each run use the same bytes. The shift takes higher bits, as the lowest
  // bits of such a generator repeat after a few steps.
  for (uint8_t& byte : blocks) byte = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  std::array<uint32_t, 8> a = {1, 2, 3, 4, 5, 6, 7, 8}, b = a;
  fast(a, blocks.data(), 37, RoundConstants());
  PortableBlockCompressor()(b, blocks.data(), 37, RoundConstants());
  EXPECT_EQ(a, b);
}

// A change past the first 64 KiB of a file once went unseen by a compare that stopped there.
TEST(ContentHashTest, OneByteAnywhereInAFileChangesItsFingerprint) {
  test::ScratchDir scratch;
  const std::string path = scratch.path() + "/F";
  std::string content(200000, 'x');
  test::WriteFile(path, content);
  const std::optional<Fingerprint> before = FingerprintOfFile(RealFileSystem(), path);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 200000);
  // The length stays 200000, so only the digest can tell the two contents apart.
  content[150000] = 'y';
  test::WriteFile(path, content);
  EXPECT_NE(FingerprintOfFile(RealFileSystem(), path), before);
  EXPECT_FALSE(FingerprintOfFile(RealFileSystem(), scratch.path() + "/missing"));
}

TEST(ContentHashTest, TextRoundTripsAndOtherTextIsRefused) {
  const Fingerprint print = FingerprintOf(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(Fingerprint::FromText(print.Text()), print);
  const std::string text = print.Text();
  // The last entry keeps the right length and fails only at its final hex digit; the others
  // already fail the check of colon and length.
  for (const std::string& bad : std::vector<std::string>{"", ":", "3", "x:00", text + "0",
                                                         text.substr(0, text.size() - 1) + "G"}) {
    EXPECT_FALSE(Fingerprint::FromText(bad)) << bad;
  }
}

}  // namespace
}  // namespace kx
