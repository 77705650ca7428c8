#pragma once

#include <string>

namespace Kestrune {

// Wide text (std::wstring) and UTF-8, through the platform's code-page conversion (65001).
// An empty text gives an empty result; a negative length means "up to the terminating NUL".
// A failed conversion throws CException "WideCharToMultiByte() failed with %d" or
// "MultiByteToWideChar() failed with %d" with the last error (kind 3).
std::string ToUtf8(const wchar_t* text, int length);
std::string ToUtf8(const std::wstring& text);
std::wstring ToUtf16(const char* text, int length);
std::wstring ToUtf16(const std::string& text);
// A wide path as UTF-8, for messages and the UTF-8 file functions.
std::string WideToUtf8(const std::wstring& text);

}  // namespace Kestrune
