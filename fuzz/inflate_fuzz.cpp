// Inflate: any bytes either decompress or throw "ZLib::Decompress failed with %d"; what decompresses
// compresses and decompresses back to itself.
#include <cstdint>
#include <cstdlib>

#include "core/shared/exception.h"
#include "core/shared/zlib/zlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> plain;
  try {
    plain = ZLib::Decompress(data, size);
  } catch (const Kestrune::CException&) {
    return 0;
  }
  if (plain.empty()) return 0;
  std::vector<uint8_t> packed = ZLib::Compress(plain.data(), plain.size());
  if (ZLib::Decompress(packed.data(), packed.size()) != plain) std::abort();
  return 0;
}
