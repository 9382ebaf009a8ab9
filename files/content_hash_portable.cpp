// Builds without processor-specific SHA-256 code use the portable compression only.
#include "files/content_hash_compress.h"

namespace kx {

BlockCompressor FastBlockCompressor() { return nullptr; }

}  // namespace kx
