/*
 * Reads the leading number of a text with the C library's strtoll_l and strtod_l under one fixed
 * "C" locale, so the decimal sign stays a point. Both integer conversions share a helper that
 * parses in 64 bits and checks the range afterwards, which makes the narrowing casts lossless.
 */
#include "core/shared/stringtonumber.h"

#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace Kestrune {

namespace {

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// The integer of the text's leading number, in the range [low, high].
long long StringToInteger(const std::string& text, long long low, long long high, const char* name) {
  errno = 0;
  char* end = nullptr;
  const long long value = strtoll_l(text.c_str(), &end, 10, CLocale());
  if (end == text.c_str()) throw std::invalid_argument(std::string("invalid ") + name + " argument");
  // Overflow of 64 bits is visible only through errno, hence the reset before parsing; "-1" parses
  // well but falls below the low bound 0 of StringToUInt32.
  if (errno == ERANGE || value < low || value > high) throw std::out_of_range(std::string(name) + " argument out of range");
  return value;
}

}  // namespace

double StringToDouble(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, CLocale());
  if (end == text.c_str()) throw std::invalid_argument("invalid stod argument");
  if (errno == ERANGE) throw std::out_of_range("stod argument out of range");
  return value;
}

int32_t StringToInt32(const std::string& text) {
  return static_cast<int32_t>(StringToInteger(text, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max(), "stoi"));
}

uint32_t StringToUInt32(const std::string& text) {
  return static_cast<uint32_t>(StringToInteger(text, 0, std::numeric_limits<uint32_t>::max(), "stoul"));
}

}  // namespace Kestrune
