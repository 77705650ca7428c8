/*
 * Pins down how GUIDs are turned into text, read back, compared and created. The formatting cases
 * fix the exact braced layout and its length, and the reading cases feed that layout back along
 * with near misses that must be refused. Creation is checked for the version and variant bits as
 * well as for uniqueness, and one test injects a failure to see the error come through.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/win32/failureinjection.h"

namespace Platform {
namespace {

struct GuidTextCase {
  GUID guid;
  const wchar_t* text;
};

TEST(GuidTest, StringFromGUID2WritesBracedUpperCaseText) {
  const GuidTextCase cases[] = {
      {GUID_NULL, L"{00000000-0000-0000-0000-000000000000}"},
      {{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}},
       L"{00000003-0000-0010-8000-00AA00389B71}"},
      {{0xdeadbeef, 0xabcd, 0x0ef1, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
       L"{DEADBEEF-ABCD-0EF1-0123-456789ABCDEF}"},
  };
  for (const auto& c : cases) {
    // 39 is 32 hex digits, 4 dashes, 2 braces and the terminating null; the returned count
    // includes that null.
    wchar_t buffer[39];
    EXPECT_EQ(StringFromGUID2(c.guid, buffer, 39), 39);
    EXPECT_EQ(std::wstring(buffer), c.text);
  }
}

TEST(GuidTest, StringFromGUID2RefusesAShortBuffer) {
  wchar_t buffer[39] = L"untouched";
  // 38 would hold the visible text but not its null, so the call must answer 0 and leave the
  // buffer as it was.
  EXPECT_EQ(StringFromGUID2(GUID_NULL, buffer, 38), 0);
  EXPECT_EQ(std::wstring(buffer), L"untouched");
}

TEST(GuidTest, EqualityComparesEveryByte) {
  GUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID b = a;
  EXPECT_EQ(a, b);
  // The last byte is the one changed, so a comparison that stopped early would still call the two
  // equal.
  b.Data4[7] = 12;
  EXPECT_NE(a, b);
}

TEST(GuidTest, CoCreateGuidMakesDistinctVersion4Guids) {
  std::set<std::wstring> texts;
  for (int i = 0; i < 64; ++i) {
    GUID guid{};
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    // The top four bits of Data3 hold the version: 0x4abc >> 12 is 4.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    // The top two bits of Data4[0] hold the variant, binary 10, so the byte lies between 0x80 and
    // 0xBF.
    EXPECT_EQ(guid.Data4[0] >> 6, 2);
    wchar_t* text = nullptr;
    ASSERT_EQ(StringFromCLSID(guid, &text), S_OK);
    wchar_t expected[39];
    StringFromGUID2(guid, expected, 39);
    EXPECT_EQ(std::wstring(text), expected);
    // The set stores its own std::wstring copy, so the COM block can be freed straight after.
    texts.insert(text);
    CoTaskMemFree(text);
  }
  EXPECT_EQ(texts.size(), 64u);
}

TEST(GuidTest, CoCreateGuidReportsFailures) {
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
  EXPECT_EQ(StringFromCLSID(GUID_NULL, nullptr), E_INVALIDARG);
  // NextCall covers a single call: the first CoCreateGuid below gets E_FAIL and the second works
  // again.
  CScopedFailure failure("CoCreateGuid", static_cast<uint32_t>(E_FAIL), CScopedFailure::Mode::NextCall);
  GUID guid{};
  EXPECT_EQ(CoCreateGuid(&guid), E_FAIL);
  EXPECT_EQ(CoCreateGuid(&guid), S_OK);
}

TEST(GuidTest, TextReadsBackAndAnythingElseIsRefused) {
  const GUID guid{0xdeadbeef, 0xabcd, 0x0ef1, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  EXPECT_EQ(GuidFromText(GuidText(guid)), guid);
  EXPECT_EQ(GuidFromText(L"{deadbeef-abcd-0ef1-0123-456789abcdef}"), guid) << "either case";
  // In turn: empty, no braces, a digit too few, a non-hex digit, a wrong separator, and text after
  // the closing brace.
  for (const wchar_t* bad : {L"", L"deadbeef-abcd-0ef1-0123-456789abcdef", L"{deadbeef-abcd-0ef1-0123-456789abcde}",
                             L"{deadbeef-abcd-0ef1-0123-456789abcdeg}", L"{deadbeefXabcd-0ef1-0123-456789abcdef}",
                             L"{deadbeef-abcd-0ef1-0123-456789abcdef}x"})
    EXPECT_FALSE(GuidFromText(bad)) << bad;
}

TEST(Guid, IidFromStringReadsTheBracedFormOnly) {
  GUID iid{};
  ASSERT_EQ(IIDFromString(L"{4d36e96c-e325-11ce-bfc1-08002be10318}", &iid), S_OK);
  EXPECT_EQ(GuidText(iid), L"{4D36E96C-E325-11CE-BFC1-08002BE10318}");
  for (const wchar_t* bad : {L"4d36e96c-e325-11ce-bfc1-08002be10318", L"{4d36e96c}", L""})
    EXPECT_EQ(IIDFromString(bad, &iid), E_INVALIDARG) << bad;
  EXPECT_EQ(IIDFromString(nullptr, &iid), E_INVALIDARG);
  EXPECT_EQ(IIDFromString(L"{4d36e96c-e325-11ce-bfc1-08002be10318}", nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace Platform
