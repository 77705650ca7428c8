/*
 * Turns UTF-8 and wide input into the UTF-16 text kept inside, by way of wide text for UTF-8, and
 * back again; a null pointer counts as empty text.
 */
#include "platform/cef/cef_string.h"

#include "platform/win32/stringconversion.h"

namespace Platform::Cef {

CefString::CefString(const std::string& utf8) : text_(WideToUtf16(Utf8ToWideText(utf8))) {}

CefString::CefString(const char* utf8) : CefString(std::string(utf8 ? utf8 : "")) {}

CefString::CefString(const std::wstring& wide) : text_(WideToUtf16(wide)) {}

CefString::CefString(const wchar_t* wide) : CefString(std::wstring(wide ? wide : L"")) {}

CefString::CefString(const char16_t* utf16) : text_(utf16 ? utf16 : u"") {}

std::string CefString::ToString() const { return WideToUtf8Text(Utf16ToWide(text_)); }

std::wstring CefString::ToWString() const { return Utf16ToWide(text_); }

// True for every input, so the result does not tell whether invalid bytes were replaced.
bool CefString::FromString(const std::string& utf8) {
  text_ = WideToUtf16(Utf8ToWideText(utf8));
  return true;
}

bool CefString::FromWString(const std::wstring& wide) {
  text_ = WideToUtf16(wide);
  return true;
}

}  // namespace Platform::Cef
