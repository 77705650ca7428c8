/*
 * Exercises the string class through its own type and through AAX_IString: copying, comparing,
 * erasing, and turning numbers into text and back. Each test builds its own strings, so no state
 * passes between them.
 */
#include "plugin/aax/aax_cstring.h"

#include <gtest/gtest.h>

namespace Kestrune::Aax {
namespace {

TEST(AaxStringTest, CopiesTextsAndComparesUpToTheirZeroBytes) {
  AAX_CString empty(static_cast<const char*>(nullptr));
  EXPECT_STREQ(empty.Get(), "");
  AAX_CString text("abc");
  EXPECT_EQ(text.Length(), 3u);
  EXPECT_EQ(text.MaxLength(), 0xFFFFFFFEu);
  // The casts to AAX_IString choose the interface overloads; without them the class's own copy
  // constructor and assignment would run instead.
  AAX_CString copy(static_cast<const AAX_IString&>(text));
  EXPECT_TRUE(copy == text);
  copy.Set("abd");
  EXPECT_TRUE(copy != text);
  EXPECT_FALSE(AAX_CString("ab") == AAX_CString("abc"));

  AAX_IString& asInterface = copy;
  asInterface = static_cast<const AAX_IString&>(text);
  EXPECT_STREQ(copy.Get(), "abc");
  asInterface = "xyz";
  EXPECT_STREQ(copy.Get(), "xyz");
  // Assigning through a second reference makes a self-assignment, which must keep the text.
  const AAX_CString& same = copy;
  copy = same;
  EXPECT_STREQ(copy.Get(), "xyz");
  copy[0] = 'X';
  EXPECT_EQ(copy[0], 'X');
}

TEST(AaxStringTest, EraseAndClear) {
  AAX_CString text("abcde");
  text.Erase(3, 2);
  EXPECT_STREQ(text.Get(), "abc");
  // A count past the end is cut to what is left; a start past the end, as below, changes nothing.
  text.Erase(1, 99);
  EXPECT_STREQ(text.Get(), "a");
  text.Erase(5, 1);
  EXPECT_STREQ(text.Get(), "a");
  text.Clear();
  EXPECT_EQ(text.Length(), 0u);
}

TEST(AaxStringTest, AppendsNumbersInFixedNotation) {
  struct Case {
    double value;
    int32_t decimals;
    const char* text;
  } cases[] = {{0.25, 3, "0.250"}, {0.5, 3, "0.500"}, {1.0, 3, "1.000"}, {-2.5, 1, "-2.5"}, {0.9996, 3, "1.000"}, {7.0, 0, "7"}};
  // 0.9996 at three decimals rounds up and carries into the whole part, giving 1.000.
  for (const auto& c : cases) {
    AAX_CString text;
    text.AppendNumber(c.value, c.decimals);
    EXPECT_STREQ(text.Get(), c.text) << c.value;
  }
  AAX_CString appended("x=");
  appended.AppendNumber(0.5, 2);
  EXPECT_STREQ(appended.Get(), "x=0.50");
}

TEST(AaxStringTest, ReadsNumbersAsAStreamDoes) {
  struct Case {
    const char* text;
    bool read;
    double value;
  } cases[] = {{"1.5", true, 1.5}, {"  -0.25", true, -0.25}, {"3abc", true, 3.0}, {"abc", false, 0.0}, {"", false, 0.0},
               {"1e999", false, 0.0}};
  for (const auto& c : cases) {
    // Starting at 42.0 shows that a failed read, the overflowing 1e999 included, writes 0.0.
    double value = 42.0;
    EXPECT_EQ(AAX_CString(c.text).ToDouble(&value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

}  // namespace
}  // namespace Kestrune::Aax
