#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Kestrune {

// Standard alphabet with "=" fill, one line; empty input gives an empty text.
std::string Base64Encode(const void* data, size_t length);
// Decodes up to the first "=" or the first character outside the alphabet (a blank or a line break ends
// decoding). A last group of 2 or 3 characters gives 1 or 2 bytes; a single leftover character gives
// nothing. Never fails: damaged text decodes to a shorter result.
std::vector<unsigned char> Base64Decode(const std::string& text);

}  // namespace Kestrune
