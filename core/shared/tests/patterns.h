#pragma once

// Regular expressions for tests, as std::regex reads them (ECMAScript). Tests use these instead of std::regex,
// which GCC 12 warns about in the sanitizer build (see support/patterns.cpp); every test program has them.
#include <string>

namespace Kestrune::Testing {

// Whether the whole of `text` matches `pattern`.
bool MatchesPattern(const std::string& text, const std::string& pattern);
// Whether some part of `text` matches `pattern`.
bool ContainsPattern(const std::string& text, const std::string& pattern);

}  // namespace Kestrune::Testing
