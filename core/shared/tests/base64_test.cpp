#include "core/shared/encoding/base64.h"

#include <gtest/gtest.h>

using Kestrune::Base64Decode;
using Kestrune::Base64Encode;

namespace {
std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }
}  // namespace

TEST(Base64Encode, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain.data(), plain.size()), encoded) << plain;
    EXPECT_EQ(Base64Decode(encoded), Bytes(plain)) << encoded;
  }
}

TEST(Base64Decode, StopsAtFillOrForeignCharacters) {
  const std::pair<std::string, size_t> cases[] = {
      {"Zm9v", 3},             // four characters, three bytes
      {"Zm9vYm==", 4},         // six characters and "==": four bytes
      {"Zm9vYmFy\nZm9v", 6},   // a line break after eight characters ends decoding
      {"Zm9vYmFy Zm9v", 6},    // so does a blank
      {"", 0},                 // empty text
      {"=Zm9v", 0},            // a text starting with "="
      {"Zm9vY", 3},            // a single leftover character gives nothing
      {"Zm9vYmE*Zg", 5},       // any foreign character ends it
  };
  for (const auto& [text, size] : cases) EXPECT_EQ(Base64Decode(text).size(), size) << text;
  EXPECT_EQ(Base64Decode("Zm9vYm=="), Bytes("foob"));
}
