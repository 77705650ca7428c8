/*
 * Implements the text class over std::string, with number conversion through streams. Input taken
 * as a C string ends at its first zero byte, while copying another AAX_CString keeps all its
 * bytes.
 */
#include "plugin/aax/aax_cstring.h"

#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Kestrune::Aax {

AAX_CString::AAX_CString(const char* text) : text_(text ? text : "") {}

AAX_CString::AAX_CString(const AAX_IString& other) : text_(other.Get() ? other.Get() : "") {}

AAX_CString& AAX_CString::operator=(const AAX_CString& other) {
  if (this != &other) text_ = other.text_;
  return *this;
}

AAX_IString& AAX_CString::operator=(const char* text) {
  Set(text);
  return *this;
}

AAX_IString& AAX_CString::operator=(const AAX_IString& other) {
  if (this != &other) Set(other.Get());
  return *this;
}

void AAX_CString::Erase(uint32_t position, uint32_t count) {
  // The check is needed because std::string::erase throws for a position beyond the end.
  if (position < text_.size()) text_.erase(position, count);
}

void AAX_CString::AppendNumber(double value, int32_t decimals) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  // Negative decimals count as 0, so 3.2 and -1 give 3.
  stream << std::fixed << std::setprecision(decimals < 0 ? 0 : decimals) << value;
  text_ += stream.str();
}

bool AAX_CString::ToDouble(double* value) const {
  std::istringstream stream(text_);
  stream.imbue(std::locale::classic());
  double read = 0.0;
  if (!(stream >> read)) {
    *value = 0.0;
    return false;
  }
  *value = read;
  return true;
}

bool operator==(const AAX_CString& a, const AAX_CString& b) { return std::strcmp(a.Get(), b.Get()) == 0; }

}  // namespace Kestrune::Aax
