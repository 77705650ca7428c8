#pragma once

#include <cstddef>
#include <string>

namespace Kestrune::TestScenarios {

// Writes the bytes to "<log folder>/Dumps/<prefix><seconds since 1970>.raw" (with a running number and "_"
// in front when that file exists) and returns the path; nothing and an empty text for no bytes. A dump that
// cannot be written is logged and removed, and gives an empty text: it never fails the measurement.
std::string WriteDebugDump(const std::string& prefix, const void* data, size_t bytes);

}  // namespace Kestrune::TestScenarios
