/*
 * Checks the conversions from text to 32-bit integers and doubles against tables of inputs,
 * including the exact exception type and message. A helper turns the outcome of a call into a
 * string, so success and both kinds of failure can be compared in the same way.
 */
#include "core/shared/stringtonumber.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace Kestrune {
namespace {

// "" when the call succeeds, else the exception's type and text.
std::string Failure(const std::function<void()>& call) {
  // Other exception types pass through and fail the test, so an unexpected type cannot be taken
  // for success.
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::out_of_range& e) {
    return std::string("out_of_range: ") + e.what();
  }
  return "";
}

TEST(StringToNumberTest, IntegersKeepToTheirRange) {
  // Leading spaces and a plus sign are skipped, and parsing stops at the first character that is
  // not a digit. For uint32 a minus sign counts as out of range, where plain std::stoul would wrap
  // "-1" to a huge value.
  const struct {
    const char* text;
    int64_t int32;  // expected value, or unused when `int32Error` is set
    const char* int32Error;
    int64_t uint32;
    const char* uint32Error;
  } cases[] = {
      {"0", 0, "", 0, ""},
      {"  42 apples", 42, "", 42, ""},
      {"+7", 7, "", 7, ""},
      {"-2147483648", -2147483648LL, "", 0, "out_of_range: stoul argument out of range"},
      {"2147483648", 0, "out_of_range: stoi argument out of range", 2147483648LL, ""},
      {"4294967295", 0, "out_of_range: stoi argument out of range", 4294967295LL, ""},
      {"4294967296", 0, "out_of_range: stoi argument out of range", 0, "out_of_range: stoul argument out of range"},
      {"-1", -1, "", 0, "out_of_range: stoul argument out of range"},
      {"99999999999999999999", 0, "out_of_range: stoi argument out of range", 0,
       "out_of_range: stoul argument out of range"},
      {"abc", 0, "invalid_argument: invalid stoi argument", 0, "invalid_argument: invalid stoul argument"},
      {"", 0, "invalid_argument: invalid stoi argument", 0, "invalid_argument: invalid stoul argument"},
  };
  for (const auto& c : cases) {
    int32_t signedValue = 0;
    uint32_t unsignedValue = 0;
    EXPECT_EQ(Failure([&] { signedValue = StringToInt32(c.text); }), c.int32Error) << c.text;
    EXPECT_EQ(Failure([&] { unsignedValue = StringToUInt32(c.text); }), c.uint32Error) << c.text;
    // The 0 in a failing entry is only a filler, so values are compared just for calls that
    // succeed.
    if (*c.int32Error == '\0') {
      EXPECT_EQ(signedValue, c.int32) << c.text;
    }
    if (*c.uint32Error == '\0') {
      EXPECT_EQ(unsignedValue, c.uint32) << c.text;
    }
  }
}

TEST(StringToNumberTest, Doubles) {
  // -0.25 is exact in binary, so plain equality works.
  EXPECT_EQ(StringToDouble(" -0.250000"), -0.25);
  EXPECT_EQ(StringToDouble("1.5m"), 1.5);
  EXPECT_EQ(Failure([] { StringToDouble("m"); }), "invalid_argument: invalid stod argument");
  // The greatest double is about 1.8e308.
  EXPECT_EQ(Failure([] { StringToDouble("1e999"); }), "out_of_range: stod argument out of range");
}

}  // namespace
}  // namespace Kestrune
