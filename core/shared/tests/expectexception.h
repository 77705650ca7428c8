#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/shared/exception.h"
#include "core/shared/tests/patterns.h"

namespace Kestrune {

// Checks that `call` throws CException whose message matches `pattern` (a regular expression) and
// whose kind is `kind`.
inline void ExpectException(const std::function<void()>& call, const std::string& pattern, int kind) {
  try {
    call();
    ADD_FAILURE() << "no exception; expected: " << pattern;
  } catch (const CException& e) {
    EXPECT_TRUE(Testing::MatchesPattern(e.what(), pattern)) << e.what() << "\n  expected: " << pattern;
    EXPECT_EQ(e.GetErrorKind(), kind) << e.what();
  }
}

// Escapes a literal text for use inside a pattern.
inline std::string Literal(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c != '\0' && std::strchr(".^$|()[]{}*+?\\", c)) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace Kestrune
