/*
 * Converts between wide text and UTF-8 with two calls each way: the first asks for the size, the
 * second fills a string of exactly that size. The string overloads pass data and length on to the
 * pointer versions.
 */
#include "core/shared/textconversion.h"

#include <cstring>
#include <cwchar>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune {

std::string ToUtf8(const wchar_t* text, int length) {
  // Measuring the length here, instead of handing on a negative one, keeps the terminating NUL out
  // of the result. A null pointer counts as empty in this case.
  if (length < 0) length = text ? static_cast<int>(std::wcslen(text)) : 0;
  // The platform call treats a length of 0 as an error, so empty text must return first.
  if (length == 0) return std::string();
  const int size = Platform::WideCharToMultiByte(Platform::CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    throw CException(FormatString("WideCharToMultiByte() failed with %d", Platform::GetLastError()), UnexpectedError);
  std::string result(static_cast<size_t>(size), '\0');
  // Any count other than the announced size is a failure.
  if (Platform::WideCharToMultiByte(Platform::CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr) != size)
    throw CException(FormatString("WideCharToMultiByte() failed with %d", Platform::GetLastError()), UnexpectedError);
  return result;
}

std::string ToUtf8(const std::wstring& text) { return ToUtf8(text.data(), static_cast<int>(text.size())); }

std::wstring ToUtf16(const char* text, int length) {
  if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
  if (length == 0) return std::wstring();
  const int size = Platform::MultiByteToWideChar(Platform::CP_UTF8, 0, text, length, nullptr, 0);
  if (size <= 0)
    throw CException(FormatString("MultiByteToWideChar() failed with %d", Platform::GetLastError()), UnexpectedError);
  std::wstring result(static_cast<size_t>(size), L'\0');
  if (Platform::MultiByteToWideChar(Platform::CP_UTF8, 0, text, length, result.data(), size) != size)
    throw CException(FormatString("MultiByteToWideChar() failed with %d", Platform::GetLastError()), UnexpectedError);
  return result;
}

// Uses size(), so embedded NULs are converted too.
std::wstring ToUtf16(const std::string& text) { return ToUtf16(text.data(), static_cast<int>(text.size())); }

std::string WideToUtf8(const std::wstring& text) { return ToUtf8(text); }

}  // namespace Kestrune
