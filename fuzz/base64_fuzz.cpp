// Base64: any text decodes without failing; the decoded bytes encode and decode back to themselves.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/shared/encoding/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes = Kestrune::Base64Decode(std::string(reinterpret_cast<const char*>(data), size));
  if (bytes.size() > size) std::abort();
  std::string encoded = Kestrune::Base64Encode(bytes.data(), bytes.size());
  if (Kestrune::Base64Decode(encoded) != bytes) std::abort();
  return 0;
}
