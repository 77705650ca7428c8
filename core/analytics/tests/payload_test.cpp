/*
 * Checks that a payload survives encryption and decryption, what its bytes look like, and which
 * errors damaged input gives. A payload is a 16-byte initialization vector followed by the AES-CBC
 * cipher text of a gzip stream, so decryption can fail in the length check, in the cipher or in
 * the decompressor.
 */
#include "core/analytics/payload.h"

#include <gtest/gtest.h>

#include "core/shared/exception.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/zlib/zlib.h"

namespace Kestrune::Analytics {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Payload, RoundTripsWithAFreshVectorEachTime) {
  for (const std::string& text : {std::string(), std::string("{\"Events\":[]}"), std::string(100000, 'x')}) {
    const auto first = EncryptPayload(Bytes(text));
    const auto second = EncryptPayload(Bytes(text));
    // Even an empty text gives the 16-byte vector and at least one 16-byte cipher block.
    ASSERT_GE(first.size(), 32u);
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 16),
              std::vector<uint8_t>(second.begin(), second.begin() + 16));
    EXPECT_EQ(DecryptPayload(first), Bytes(text));
  }
}

TEST(Payload, TheCipherTextIsTheGzipStreamUnderTheGivenKey) {
  Cryptography::AesKey256 key{};
  key[0] = 1;
  const auto payload = EncryptPayload(Bytes("hello"), key);
  Cryptography::AesIv iv;
  std::copy_n(payload.begin(), 16, iv.begin());
  // Decrypting by hand, without DecryptPayload, shows the layout itself and not merely that the
  // two functions agree with each other.
  const auto gzip = Cryptography::CAesCbcCipher(key, iv).Decrypt(payload.data() + 16, payload.size() - 16);
  ASSERT_GE(gzip.size(), 2u);
  EXPECT_EQ(gzip[0], 0x1F);  // gzip magic
  EXPECT_EQ(gzip[1], 0x8B);
  EXPECT_EQ(DecryptPayload(payload, key), Bytes("hello"));
}

TEST(Payload, BadInputFailsWithAClearError) {
  auto payload = EncryptPayload(Bytes("some analytics batch"));
  Cryptography::AesKey256 otherKey{};
  ExpectException([&] { DecryptPayload(std::vector<uint8_t>(10, 0)); }, "Encrypted payload too short",
                  UnexpectedError);
  // Without its last byte the cipher text is no longer a multiple of the 16-byte block, which the
  // cipher refuses.
  ExpectException([&] { DecryptPayload(std::vector<uint8_t>(payload.begin(), payload.end() - 1)); },
                  "BCryptDecrypt\\(\\) failed with 0x.*", UnexpectedError);
  // A wrong key fails in the cipher or, when the padding happens to pass, in the decompressor.
  ExpectException([&] { DecryptPayload(payload, otherKey); }, "(BCryptDecrypt\\(\\)|ZLib::Decompress) failed with .*",
                  UnexpectedError);
}

}  // namespace
}  // namespace Kestrune::Analytics
