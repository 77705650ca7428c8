/*
 * Checks that UrlEncode works on bytes: two-byte UTF-8 text becomes two uppercase escapes, and an
 * embedded NUL does not end the input.
 */
#include "core/shared/encoding/urlencode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(UrlEncode, KeepsUnreservedAndEscapesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b&c=d/e?", "a%20b%26c%3Dd%2Fe%3F"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7F", 2), "%00%7F"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(Kestrune::UrlEncode(text), encoded);
}
