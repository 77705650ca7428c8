// Inflate: any bytes either decompress to at most the limit or throw "ZLib::Decompress failed with %d"; what
// decompresses compresses and decompresses back to itself.
#include <cstdint>
#include <cstdlib>

#include "core/shared/exception.h"
#include "core/shared/zlib/zlib.h"

namespace {

// Small, so that short bombs reach it.
constexpr size_t Limit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> plain;
  try {
    plain = ZLib::Decompress(data, size, Limit);
  } catch (const Kestrune::CException&) {
    return 0;
  }
  if (plain.size() > Limit) std::abort();
  if (plain.empty()) return 0;
  std::vector<uint8_t> packed = ZLib::Compress(plain.data(), plain.size());
  if (ZLib::Decompress(packed.data(), packed.size(), Limit) != plain) std::abort();
  return 0;
}
