#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "core/shared/exception.h"

namespace Kestrune {

// Checks that `call` throws CException whose message matches `pattern` (a regular expression) and
// whose kind is `kind`.
inline void ExpectException(const std::function<void()>& call, const std::string& pattern, int kind) {
  try {
    call();
    ADD_FAILURE() << "no exception; expected: " << pattern;
  } catch (const CException& e) {
    EXPECT_TRUE(std::regex_match(e.what(), std::regex(pattern))) << e.what() << "\n  expected: " << pattern;
    EXPECT_EQ(e.GetErrorKind(), kind) << e.what();
  }
}

// Escapes a literal text for use inside a pattern.
inline std::string Literal(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace Kestrune
