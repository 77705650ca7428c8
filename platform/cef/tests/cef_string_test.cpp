/*
 * Checks how CefString converts between UTF-8, UTF-16 and wide strings, and how it compares.
 * UTF-16 units are kept exactly, while text that has no valid form in the target encoding becomes
 * U+FFFD.
 */
#include "platform/cef/cef_string.h"

#include <gtest/gtest.h>

namespace Platform::Cef {
namespace {

TEST(CefStringTest, ConvertsBetweenUtf8WideAndUtf16) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
    std::string back;  // what ToString gives
  };
  // The back column differs from the input only for invalid UTF-8: the byte FF becomes U+FFFD,
  // which is EF BF BD on the way back. That literal is split before "b" because b is a hex digit
  // and would join the escape.
  const Case cases[] = {
      {"", u"", ""},
      {"SettingsNotification", u"SettingsNotification", "SettingsNotification"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", u"\u00E9t\u00E9 \u20AC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"\xF0\x9F\x8E\xA7", u"\U0001F3A7", "\xF0\x9F\x8E\xA7"},                     // a surrogate pair
      {"a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},                            // invalid UTF-8
      {std::string("x\0y", 3), std::u16string(u"x\0y", 3), std::string("x\0y", 3)},  // embedded zero
  };
  for (const Case& c : cases) {
    const CefString text(c.utf8);
    EXPECT_EQ(text.ToString16(), c.utf16) << c.utf8;
    EXPECT_EQ(text.ToString(), c.back);
    EXPECT_EQ(CefString(text.ToWString()).ToString16(), c.utf16);
    const std::string converted = text;
    EXPECT_EQ(converted, c.back);
  }
}

TEST(CefStringTest, UnpairedSurrogatesSurviveAsUtf16AndBecomeReplacementsAsUtf8) {
  // D800 is the first half of a surrogate pair, here followed by no second half.
  const std::u16string units{u'a', char16_t(0xD800), u'b'};
  const CefString text(units);
  EXPECT_EQ(text.ToString16(), units);
  EXPECT_EQ(text.length(), 3u);
  EXPECT_EQ(text.ToString(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(text.ToWString(), L"a\uFFFDb");
}

TEST(CefStringTest, ComparesByCodeUnits) {
  EXPECT_EQ(CefString("Main"), CefString(L"Main"));
  EXPECT_NE(CefString("Main"), CefString("main"));
  EXPECT_LT(CefString("Main"), CefString("SettingsGeneral"));
  EXPECT_TRUE(CefString().empty());
  // The cast selects the const char* constructor, for which null means an empty string.
  EXPECT_TRUE(CefString(static_cast<const char*>(nullptr)).empty());
}

}  // namespace
}  // namespace Platform::Cef
