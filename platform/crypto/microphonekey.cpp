/*
 * Produces the microphone key from the environment or, when the variable is unset, from the
 * built-in words.
 */
#include "platform/crypto/microphonekey.h"

#include <cstdlib>
#include <cstring>

namespace Kestrune::Platform {

namespace {

// The default key, assembled at run time from four words (each little-endian).
constexpr uint32_t kDefaultKeyWords[4] = {0x5E1F04A7u, 0xC3920B6Du, 0x7A48D1E5u, 0x2B6C9F30u};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::array<uint8_t, 16>> GetMicrophoneKey() {
  std::array<uint8_t, 16> key{};
  const char* setting = std::getenv("KESTRUNE_MICROPHONE_KEY");
  if (setting == nullptr) {
    // Lowest byte of each word first: byte 5 is bits 8 to 15 of word 1.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(kDefaultKeyWords[i / 4] >> (8 * (i % 4)));
    return key;
  }
  // A variable set to an empty text fails here too, instead of falling back to the default.
  if (std::strlen(setting) != 2 * key.size()) return std::nullopt;
  for (size_t i = 0; i < key.size(); ++i) {
    const int high = HexDigit(setting[2 * i]), low = HexDigit(setting[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits "1f" give 1 * 16 + 15 = 31.
    key[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return key;
}

}  // namespace Kestrune::Platform
