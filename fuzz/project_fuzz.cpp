// The project reader on arbitrary bytes: container (header, parts, decryption, inflation) and project XML.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "measure/project/measurementproject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    Kestrune::Project::CMeasurementProject project;
    project.Parse(bytes, "fuzz password");
  } catch (const std::exception&) {
  }
  try {
    Kestrune::Project::CProject project;
    project.FromXml(std::string(bytes.begin(), bytes.end()));
  } catch (const std::exception&) {
  }
  return 0;
}
