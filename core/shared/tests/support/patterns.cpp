// The tests' regular expressions, compiled here once. GCC 12 misreads the state of std::regex's compiler as
// maybe uninitialised in the sanitizer build (the warning points into <regex> and <functional>); the warning is
// off for this file only, which uses nothing else.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/shared/tests/patterns.h"

#include <regex>

namespace Kestrune::Testing {

bool MatchesPattern(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool ContainsPattern(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

}  // namespace Kestrune::Testing
