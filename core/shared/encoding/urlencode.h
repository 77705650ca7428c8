#pragma once

#include <string>

namespace Kestrune {

// Every byte but ASCII letters, digits and "-", ".", "_", "~" becomes "%" and two upper-case hex digits.
std::string UrlEncode(const std::string& text);

}  // namespace Kestrune
