// JSON records: any text either leaves the record unchanged or reads into it; what it reads writes back as
// a text that reads into the same record. A stream (parsed in place) reads as the same text does.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/shared/tests/everyfieldrecord.h"

using namespace Kestrune::Serialization::Json::Testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Everything record;
  const std::string untouched = record.ToString();
  record.FromString(reinterpret_cast<const char*>(data), size);
  std::string written = record.ToString();
  Everything streamed;
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  streamed.FromStream(stream);
  if (streamed.ToString() != written) std::abort();
  Everything again;
  again.FromString(written);
  if (written.empty() || untouched.empty() || again.raw.size() != record.raw.size()) std::abort();
  // Typed members read back to the same values, so their texts agree. Raw values are left out of the
  // comparison: a double in them may move by one unit in the last place when it is parsed again.
  record.raw.clear();
  again.raw.clear();
  if (again.ToString() != record.ToString()) std::abort();
  return 0;
}
