#include "core/shared/encoding/base64.h"

#include <array>
#include <cstdint>

namespace Kestrune {

namespace {

const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position of each character in the alphabet, 255 for any other.
const std::array<uint8_t, 256> Positions = [] {
  std::array<uint8_t, 256> positions{};
  positions.fill(255);
  for (size_t i = 0; i < Alphabet.size(); ++i) positions[static_cast<unsigned char>(Alphabet[i])] = static_cast<uint8_t>(i);
  return positions;
}();

}  // namespace

std::string Base64Encode(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    uint32_t group = bytes[i] << 16;
    if (i + 1 < length) group |= bytes[i + 1] << 8;
    if (i + 2 < length) group |= bytes[i + 2];
    text += Alphabet[group >> 18 & 63];
    text += Alphabet[group >> 12 & 63];
    text += i + 1 < length ? Alphabet[group >> 6 & 63] : '=';
    text += i + 2 < length ? Alphabet[group & 63] : '=';
  }
  return text;
}

std::vector<unsigned char> Base64Decode(const std::string& text) {
  std::vector<unsigned char> result;
  uint8_t group[4];
  size_t count = 0;
  for (char c : text) {
    uint8_t position = Positions[static_cast<unsigned char>(c)];
    if (position == 255) break;  // "=" or a character outside the alphabet ends the text
    group[count++] = position;
    if (count == 4) {
      result.push_back(static_cast<unsigned char>((group[0] << 2) + (group[1] >> 4 & 3)));
      result.push_back(static_cast<unsigned char>((group[1] << 4) + (group[2] >> 2 & 15)));
      result.push_back(static_cast<unsigned char>((group[2] << 6) + group[3]));
      count = 0;
    }
  }
  if (count > 1) {
    // The missing characters count as NUL, which maps to 255; only the first count - 1 bytes are kept.
    for (size_t i = count; i < 4; ++i) group[i] = 255;
    unsigned char bytes[3] = {static_cast<unsigned char>((group[0] << 2) + (group[1] >> 4 & 3)),
                              static_cast<unsigned char>((group[1] << 4) + (group[2] >> 2 & 15)),
                              static_cast<unsigned char>((group[2] << 6) + group[3])};
    result.insert(result.end(), bytes, bytes + count - 1);
  }
  return result;
}

}  // namespace Kestrune
