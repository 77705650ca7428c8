#pragma once

#include <string>

namespace Kestrune::Utils {

// The long form of a UTF-8 path. Never fails: on failure it logs the error and returns `path`.
std::string ToLongPathName(const std::string& path);

}  // namespace Kestrune::Utils
