#pragma once

#include <cstddef>
#include <string>

namespace Kestrune::TestScenarios {

// Writes the bytes to "<log folder>/Dumps/<prefix><seconds since 1970>.raw" (with a running number and "_"
// in front when that file exists) and returns the path; nothing and an empty text for no bytes. A file that
// cannot be written throws CException (kind 3).
std::string WriteDebugDump(const std::string& prefix, const void* data, size_t bytes);

}  // namespace Kestrune::TestScenarios
