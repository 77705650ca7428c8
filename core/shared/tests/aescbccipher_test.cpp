/*
 * Checks the AES-CBC cipher, the hash class and the random vector generator against known answers,
 * round trips, bad input and injected platform failures. Hex helpers build the keys, vectors and
 * expected bytes, and most error cases run from tables through ExpectException, which compares
 * both the message and the error kind. The last test makes single platform calls fail and compares
 * the number of open crypto objects before and after, so a handle leaked on an error path is
 * noticed.
 */
#include "core/shared/crypto/aescbccipher.h"

#include <gtest/gtest.h>

#include <string>

#include "core/shared/crypto/hashalgorithm.h"
#include "core/shared/crypto/randomiv.h"
#include "core/shared/exception.h"
#include "core/shared/tests/expectexception.h"
#include "platform/win32/failureinjection.h"

using namespace Kestrune;
using namespace Kestrune::Cryptography;

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Two digits make one byte. The bound i + 1 ignores an odd last digit, so "abc" gives the single
  // byte 0xab, and empty text gives no bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <size_t N>
std::array<uint8_t, N> Array(const std::string& hex) {
  std::array<uint8_t, N> result{};
  std::vector<uint8_t> bytes = FromHex(hex);
  // The copy is bounded by the text, not by N, so the text may hold at most 2 * N digits; a
  // shorter one leaves the remaining bytes zero.
  std::copy(bytes.begin(), bytes.end(), result.begin());
  return result;
}

const AesIv NistIv = Array<16>("000102030405060708090a0b0c0d0e0f");
const std::vector<uint8_t> NistBlock = FromHex("6bc1bee22e409f96e93d7e117393172a");

}  // namespace

TEST(CAesCbcCipher, KnownVectorsFor128And256BitKeys) {
  CAesCbcCipher aes128(Array<16>("2b3f4c92420bce57e3989dce43c2c7c5"), NistIv);
  CAesCbcCipher aes256(Array<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"), NistIv);
  struct Case {
    // A reference, so the table works on the two ciphers declared above, which outlive the loop.
    const CAesCbcCipher& cipher;
    std::string firstBlock;
  };
  for (const Case& c : {Case{aes128, "7649abac8119b246cee98e9b12e9197d"}, Case{aes256, "f58c4c04d6e5f1ba779eabfb5f7bfbd6"}}) {
    std::vector<uint8_t> cipherText = c.cipher.Encrypt(NistBlock.data(), NistBlock.size());
    ASSERT_EQ(cipherText.size(), 32u);  // one block of padding follows a whole block
    // Only the first block has a known answer here. The second holds encrypted padding, which the
    // decryption below checks by giving back exactly the 16 plain bytes.
    EXPECT_EQ(std::vector<uint8_t>(cipherText.begin(), cipherText.begin() + 16), FromHex(c.firstBlock));
    EXPECT_EQ(c.cipher.Decrypt(cipherText.data(), cipherText.size()), NistBlock);
  }
}

TEST(CAesCbcCipher, RoundTripsEveryLengthAndStartsEachCallFromItsVector) {
  CAesCbcCipher cipher(Array<16>("000102030405060708090a0b0c0d0e0f"), Array<16>("ffeeddccbbaa99887766554433221100"));
  // The lengths lie on and around the block boundaries, where the amount of padding changes.
  for (size_t length : {0, 1, 15, 16, 17, 31, 32, 1000}) {
    std::vector<uint8_t> plain(length);
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> encrypted = cipher.Encrypt(plain.data(), plain.size());
    // Padding is added even to whole blocks: 15 bytes become 16, 16 become 32, and 1000 become (62
    // + 1) * 16 = 1008.
    EXPECT_EQ(encrypted.size(), (length / 16 + 1) * 16) << length;
    // A second call gives the same bytes only if the first left the stored vector unchanged;
    // chaining on from the last block would give different ones.
    EXPECT_EQ(cipher.Encrypt(plain.data(), plain.size()), encrypted) << length;
    EXPECT_EQ(cipher.Decrypt(encrypted.data(), encrypted.size()), plain) << length;
  }
}

TEST(CAesCbcCipher, BadCipherTextGivesTheStatus) {
  CAesCbcCipher cipher(Array<16>("2b3f4c92420bce57e3989dce43c2c7c5"), NistIv);
  CAesCbcCipher other(Array<16>("000000000000000000000000000000ff"), NistIv);
  std::vector<uint8_t> good = cipher.Encrypt("some secret text", 16);
  // Two whole blocks, the first being the known 128-bit result above. The length is valid, so it
  // is the padding check that has to reject them.
  std::vector<uint8_t> unpadded = FromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  // The two oversized lengths reach far beyond the buffer, so they must be refused before any data
  // is read. 0x100000000 no longer fits 32 bits; 0xFFFFFFFF still does, but padding would raise it
  // to 0x100000000.
  const Case cases[] = {
      {"cut short", [&] { cipher.Decrypt(good.data(), good.size() - 1); }, "BCryptDecrypt() failed with 0xC0000206"},
      {"empty", [&] { cipher.Decrypt(good.data(), 0); }, "BCryptDecrypt() failed with 0xC0000206"},
      {"no padding", [&] { cipher.Decrypt(unpadded.data(), unpadded.size()); }, "BCryptDecrypt() failed with 0xC000003E"},
      {"too large", [&] { cipher.Decrypt(good.data(), 0x100000000ull); }, "Encrypted data too large"},
      {"plain too large", [&] { cipher.Encrypt(good.data(), 0xFFFFFFFFull); }, "Plain data too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectException(c.call, Literal(c.message), UnexpectedError);
  }
  // A wrong key either fails the padding check or yields other bytes, never the plain text.
  try {
    EXPECT_NE(other.Decrypt(good.data(), good.size()), std::vector<uint8_t>(good.begin(), good.begin() + 16));
  } catch (const CException& e) {
    // Only the start of the message is compared, because the status may depend on what the wrong
    // key produces.
    EXPECT_EQ(std::string(e.what()).rfind("BCryptDecrypt() failed with 0x", 0), 0u);
  }
}

TEST(CHashAlgorithm, Sha1Digests) {
  CHashAlgorithm sha1(L"SHA1");
  EXPECT_EQ(sha1.GetDigestLength(), 20u);
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"}};
  for (const Case& c : cases) EXPECT_EQ(sha1.Hash(c.input.data(), c.input.size()), FromHex(c.digest)) << c.input;
  // The pointer refers to an empty literal, so the length check has to come before the data is
  // touched.
  ExpectException([&] { sha1.Hash("", 0x100000000ull); }, Literal("Input data too large"), UnexpectedError);
  ExpectException([] { CHashAlgorithm unknown(L"NOSUCH"); }, Literal("BCryptOpenAlgorithmProvider() failed with 0xC0000225"), UnexpectedError);
}

TEST(RandomIv, SixteenFreshBytes) {
  AesIv first = GenerateRandomIv();
  AesIv second = GenerateRandomIv();
  // Two random 16-byte values are equal by chance once in 2^128 draws, so a match means that the
  // generator repeats itself.
  EXPECT_NE(first, second);
}

TEST(CryptoFailures, EachFailingCallRaisesItsStatusAndLeavesNothingOpen) {
  const AesKey128 key = Array<16>("2b3f4c92420bce57e3989dce43c2c7c5");
  // Constructing the cipher is enough to reach the calls that open the provider, read and set
  // properties and generate the key.
  const auto newCipher = [&] { CAesCbcCipher cipher(key, NistIv); };
  const auto encrypt = [&] { CAesCbcCipher(key, NistIv).Encrypt(NistBlock.data(), NistBlock.size()); };
  // Encryption has to succeed first to supply valid input, which works because only the named
  // call, BCryptDecrypt, is made to fail.
  const auto decrypt = [&] {
    CAesCbcCipher cipher(key, NistIv);
    std::vector<uint8_t> encrypted = cipher.Encrypt(NistBlock.data(), NistBlock.size());
    cipher.Decrypt(encrypted.data(), encrypted.size());
  };
  const auto newHash = [] { CHashAlgorithm sha1(L"SHA1"); };
  const auto hash = [] { CHashAlgorithm(L"SHA1").Hash("abc", 3); };
  const auto randomIv = [] { GenerateRandomIv(); };
  constexpr uint32_t NoMemory = 0xC0000017;  // as status
  constexpr uint32_t NotEnoughMemory = 8;    // as last error
  struct Case {
    const char* call;
    uint32_t code;
    std::function<void()> action;
    std::string message;
  };
  // Opening the provider and reading a property are listed for both the cipher and the hash, since
  // each class has its own cleanup to prove.
  const Case cases[] = {
      {"BCryptOpenAlgorithmProvider", NoMemory, newCipher, "BCryptOpenAlgorithmProvider() failed with 0xC0000017"},
      {"BCryptGetProperty", NoMemory, newCipher, "BCryptGetProperty() failed with 0xC0000017"},
      {"BCryptGenerateSymmetricKey", NoMemory, newCipher, "BCryptGenerateSymmetricKey() failed with 0xC0000017"},
      {"BCryptSetProperty", NoMemory, newCipher, "BCryptSetProperty() failed with 0xC0000017"},
      {"BCryptEncrypt", NoMemory, encrypt, "BCryptEncrypt() failed with 0xC0000017"},
      {"BCryptDecrypt", NoMemory, decrypt, "BCryptDecrypt() failed with 0xC0000017"},
      {"BCryptOpenAlgorithmProvider", NoMemory, newHash, "BCryptOpenAlgorithmProvider() failed with 0xC0000017"},
      {"BCryptGetProperty", NoMemory, newHash, "BCryptGetProperty() failed with 0xC0000017"},
      {"BCryptCreateHash", NoMemory, hash, "BCryptCreateHash() failed with 0xC0000017"},
      {"BCryptHashData", NoMemory, hash, "BCryptHashData() failed with 0xC0000017"},
      {"BCryptFinishHash", NoMemory, hash, "BCryptFinishHash() failed with 0xC0000017"},
      // These report the call's return value, not its last error.
      {"CryptAcquireContextW", NotEnoughMemory, randomIv, "CryptAcquireContext() failed with 0x0"},
      {"CryptGenRandom", NotEnoughMemory, randomIv, "CryptGenRandom() failed with 0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A baseline instead of an expected zero, so objects that are already open do not disturb the
    // comparison.
    const Platform::LONG open = Platform::OpenCryptoObjectCount();
    {
      // The inner scope ends the injected failure before the count is taken again and before the
      // next case starts.
      Platform::CScopedFailure failure(c.call, c.code);
      ExpectException(c.action, Literal(c.message), UnexpectedError);
    }
    EXPECT_EQ(Platform::OpenCryptoObjectCount(), open);
  }
}
