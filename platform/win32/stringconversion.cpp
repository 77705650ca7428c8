#include "platform/win32/stringconversion.h"

#include <cstring>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Returns false for an invalid sequence (i moves by one).
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t extra;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  if (i + extra >= text.size()) {
    ++i;
    return false;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < min || !IsScalar(c)) {
    ++i;
    return false;
  }
  i += extra + 1;
  return true;
}

// Both converters: convert everything to a std::basic_string first, then size-check and copy out.
template <class Char>
int CopyOut(const std::basic_string<Char>& converted, Char* out, int outSize) {
  if (outSize == 0) return static_cast<int>(converted.size());
  if (static_cast<size_t>(outSize) < converted.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, converted.data(), converted.size() * sizeof(Char));
  return static_cast<int>(converted.size());
}

bool KnownCodePage(UINT codePage) { return codePage == CP_UTF8 || codePage == CP_ACP; }

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteSize,
                        LPCSTR, BOOL* usedDefaultChar) {
  if (auto code = CFailureInjection::Take("WideCharToMultiByte")) {
    SetLastError(*code);
    return 0;
  }
  if (!KnownCodePage(codePage) || !wide || wideLength == 0 || wideLength < -1 || multiByteSize < 0 ||
      (multiByteSize > 0 && !multiByte) || usedDefaultChar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t length = wideLength == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideLength);
  std::string converted;
  for (size_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char32_t>(wide[i]);
    if (!IsScalar(c)) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      c = kReplacement;
    }
    AppendUtf8(converted, c);
  }
  return CopyOut(converted, multiByte, multiByteSize);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide, int wideSize) {
  if (auto code = CFailureInjection::Take("MultiByteToWideChar")) {
    SetLastError(*code);
    return 0;
  }
  if (!KnownCodePage(codePage) || !multiByte || multiByteLength == 0 || multiByteLength < -1 || wideSize < 0 ||
      (wideSize > 0 && !wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
  const std::string_view text(multiByte, length);
  std::wstring converted;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    if (!DecodeUtf8(text, i, c)) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      c = kReplacement;
    }
    converted += static_cast<wchar_t>(c);
  }
  return CopyOut(converted, wide, wideSize);
}

std::string WideToUtf8Text(std::wstring_view wide) {
  std::string out;
  for (wchar_t w : wide) {
    const char32_t c = static_cast<char32_t>(w);
    AppendUtf8(out, IsScalar(c) ? c : kReplacement);
  }
  return out;
}

bool IsUtf8Text(std::string_view text) {
  char32_t c;
  for (size_t i = 0; i < text.size();) {
    if (!DecodeUtf8(text, i, c)) return false;
  }
  return true;
}

std::wstring Utf8ToWideText(std::string_view utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    if (!DecodeUtf8(utf8, i, c)) c = kReplacement;
    out += static_cast<wchar_t>(c);
  }
  return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  for (wchar_t w : wide) {
    char32_t c = static_cast<char32_t>(w);
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
  std::wstring out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::vector<BYTE> WideToUtf16LEBytes(std::wstring_view wide) {
  std::vector<BYTE> bytes;
  for (char16_t u : WideToUtf16(wide)) {
    bytes.push_back(static_cast<BYTE>(u & 0xFF));
    bytes.push_back(static_cast<BYTE>(u >> 8));
  }
  return bytes;
}

std::wstring Utf16LEBytesToWide(const BYTE* bytes, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  return Utf16ToWide(units);
}

}  // namespace Platform
