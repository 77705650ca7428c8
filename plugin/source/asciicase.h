#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

// Byte by byte, so that the text need not be UTF-8: a character of the text against one of a lower-case
// pattern, ignoring ASCII case, and whether the text starts with such a pattern.
inline bool MatchesLower(char text, char lower) { return std::tolower(static_cast<unsigned char>(text)) == lower; }

inline bool StartsWithLower(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() && std::equal(lower.begin(), lower.end(), text.begin(), [](char l, char t) {
           return MatchesLower(t, l);
         });
}
