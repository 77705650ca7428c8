#pragma once

#include <cstdint>
#include <string>

// The standard string-to-number conversions (leading blanks, an optional sign, as many characters as form a
// number), in the C locale whatever the process's locale, with the standard library's exception texts: a text
// without a leading number throws std::invalid_argument ("invalid stod argument", "invalid stoi argument",
// "invalid stoul argument"), a number beyond the type std::out_of_range ("stod argument out of range", ...).

namespace Kestrune {

double StringToDouble(const std::string& text);
int32_t StringToInt32(const std::string& text);
// A negative number is out of range (it is never wrapped).
uint32_t StringToUInt32(const std::string& text);

}  // namespace Kestrune
