#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

// Wide text: wchar_t is 32 bits here, so a std::wstring holds one Unicode code point per element
// (UTF-32). Where text leaves memory as UTF-16 (files, registry, hashes, messages) it is converted
// explicitly with the functions below, so that the bytes are what the Windows build writes.

namespace Platform {

constexpr UINT CP_ACP = 0;  // the ANSI code page is UTF-8 here
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Length -1 means "up to and including the terminating NUL". An output size of 0 measures.
// Failures return 0 with the last error: ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_UNICODE_TRANSLATION (invalid input with the *_ERR_INVALID_CHARS flag; without it
// each invalid sequence becomes U+FFFD).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteSize,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide, int wideSize);

// Whether the bytes are UTF-8 text: no invalid or overlong sequence, and no encoded surrogate.
bool IsUtf8Text(std::string_view text);

// Lenient conversions (invalid input becomes U+FFFD) for the layer's own use.
std::string WideToUtf8Text(std::wstring_view wide);
std::wstring Utf8ToWideText(std::string_view utf8);
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
// UTF-16LE bytes, as stored by the Windows build.
std::vector<BYTE> WideToUtf16LEBytes(std::wstring_view wide);
std::wstring Utf16LEBytesToWide(const BYTE* bytes, size_t size);

}  // namespace Platform
