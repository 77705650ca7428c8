#pragma once

#include <cstdarg>
#include <string>

namespace Kestrune {

// printf-style formatting into a std::string: measure, then write.
// Throws CException("snprintf computed invalid size", UnexpectedError) on a bad format.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

}  // namespace Kestrune
