#include "platform/win32/stringconversion.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

std::string Narrow(const std::wstring& wide, DWORD flags = 0) {
  const int size =
      WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0) {
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                                  nullptr, nullptr),
              size);
  }
  return text;
}

std::wstring Widen(const std::string& text, DWORD flags = 0) {
  const int size = MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  if (size > 0) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), wide.data(), size), size);
  }
  return wide;
}

TEST(StringConversion, RoundTripsEveryUtf8Length) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"Aurelay", "Aurelay"},
      {L"Gr\u00fc\u00dfe",
       "Gr\xc3\xbc\xc3\x9f"
       "e"},
      {L"\u20ac 5", "\xe2\x82\xac 5"},
      {L"\U0001F3A7", "\xf0\x9f\x8e\xa7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(c.wide), c.utf8);
    EXPECT_EQ(Widen(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8Text(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWideText(c.utf8), c.wide);
  }
}

TEST(StringConversion, LengthMinusOneCountsTheTerminator) {
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab\u00fc", -1, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
}

TEST(StringConversion, FailuresSetTheirErrorCodes) {
  char small[2];
  wchar_t wide[4];
  const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
  const struct {
    const char* what;
    std::function<int()> call;
    DWORD error;
  } cases[] = {
      {"buffer too small", [&] { return WideCharToMultiByte(CP_UTF8, 0, L"abc", 3, small, 2, nullptr, nullptr); },
       ERROR_INSUFFICIENT_BUFFER},
      {"empty input", [&] { return WideCharToMultiByte(CP_UTF8, 0, L"", 0, nullptr, 0, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"other code page", [&] { return MultiByteToWideChar(1252, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"invalid UTF-8, strict", [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, wide, 4); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"overlong UTF-8, strict",
       [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xc0\xaf", 2, wide, 4); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"lone surrogate, strict",
       [&] {
         return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, loneSurrogate.data(), 1, small, 2, nullptr, nullptr);
       },
       ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST(StringConversion, IsUtf8TextRefusesWhatTheStrictConversionRefuses) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"K\xC3\xB6nig \xF0\x9F\x8E\xA7", true},
      {"a\xff", false},
      {"\xc0\xaf", false},              // overlong
      {"\xED\xB0\x80", false},          // an encoded low surrogate
      {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\xE2\x82", false},              // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8Text(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(StringConversion, LenientModeReplacesInvalidInput) {
  EXPECT_EQ(Widen("a\xff"
                  "b"),
            L"a\uFFFDb");
  EXPECT_EQ(Widen("\xe2\x82"), L"\uFFFD\uFFFD");  // truncated sequence
  EXPECT_EQ(Narrow(std::wstring(1, static_cast<wchar_t>(0xDC00))), "\xef\xbf\xbd");
}

TEST(StringConversion, Utf16LEBytesUseSurrogatePairs) {
  const std::vector<BYTE> bytes = WideToUtf16LEBytes(L"A\U0001F3A7");
  const std::vector<BYTE> expected = {0x41, 0x00, 0x3C, 0xD8, 0xA7, 0xDF};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(Utf16LEBytesToWide(bytes.data(), bytes.size()), L"A\U0001F3A7");
  const BYTE lone[] = {0x00, 0xD8, 0x41, 0x00};
  EXPECT_EQ(Utf16LEBytesToWide(lone, sizeof lone), L"\uFFFDA");
}

}  // namespace
}  // namespace Platform
