/*
 * Tests the crypto calls against known AES and SHA-1 results, their size rules and their refusals,
 * and checks that handles are counted correctly. The AES tests share the AesKey fixture, which
 * owns a provider and a key, and decode their data with FromHex. Calls that update the vector make
 * the tests reset it before reversing an operation. The last test injects a failure into each
 * release call and then releases for real.
 */
#include "platform/crypto/bcrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"

using namespace Platform;

namespace {

// Two digits make one byte, so "2b7e" gives 0x2b and 0x7e; a leftover single digit is ignored.
std::vector<UCHAR> FromHex(const std::string& hex) {
  std::vector<UCHAR> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<UCHAR>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// An AES key over `secret` with the provider it came from.
struct AesKey {
  // The result of making the key is stored in `status` instead of being checked here, so that
  // tests can also use this type for secrets that must be refused.
  explicit AesKey(std::vector<UCHAR> secret) {
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
    ULONG objectLength = 0, size = 0;
    EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<UCHAR*>(&objectLength),
                                sizeof(objectLength), &size, 0),
              STATUS_SUCCESS);
    object.resize(objectLength);
    status = BCryptGenerateSymmetricKey(algorithm, &key, object.data(), objectLength, secret.data(),
                                        static_cast<ULONG>(secret.size()), 0);
  }
  ~AesKey() {
    // The key is null when its secret was refused, while the provider still has to be closed.
    if (key) BCryptDestroyKey(key);
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  std::vector<UCHAR> object;
  NTSTATUS status = 0;
};

// A known CBC example of two blocks: a 16-byte key and vector, 32 bytes of plain text and the
// matching cipher text.
const std::string NistKey = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string NistIv = "000102030405060708090a0b0c0d0e0f";
const std::string NistPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
const std::string NistCipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2";

}  // namespace

TEST(BCryptAes, CbcWithoutPaddingMatchesKnownVectorAndChainsTheVector) {
  AesKey aes(FromHex(NistKey));
  ASSERT_EQ(aes.status, STATUS_SUCCESS);
  std::vector<UCHAR> plain = FromHex(NistPlain), iv = FromHex(NistIv), out(plain.size());
  ULONG size = 0;
  // Two calls of one block each chain through the updated vector.
  ASSERT_EQ(BCryptEncrypt(aes.key, plain.data(), 16, nullptr, iv.data(), 16, out.data(), 16, &size, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptEncrypt(aes.key, plain.data() + 16, 16, nullptr, iv.data(), 16, out.data() + 16, 16, &size, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(out, FromHex(NistCipher));

  std::vector<UCHAR> back(out.size());
  // Encrypting has moved the vector on to the last cipher block; decryption must start again from
  // the original one.
  iv = FromHex(NistIv);
  ASSERT_EQ(BCryptDecrypt(aes.key, out.data(), 16, nullptr, iv.data(), 16, back.data(), 16, &size, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptDecrypt(aes.key, out.data() + 16, 16, nullptr, iv.data(), 16, back.data() + 16, 16, &size, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(back, plain);
}

TEST(BCryptAes, PaddingSizesAndInPlaceDecryption) {
  AesKey aes(FromHex(NistKey));
  // Lengths around the block boundary. The expected padded sizes are 16, 16, 16, 32, 32 and 112.
  for (ULONG length : {0u, 1u, 15u, 16u, 17u, 100u}) {
    std::vector<UCHAR> plain(length, 0x5A), iv = FromHex(NistIv);
    ULONG needed = 0;
    // A size query leaves the vector alone, so the real encryption below still starts from the
    // original.
    ASSERT_EQ(BCryptEncrypt(aes.key, plain.data(), length, nullptr, iv.data(), 16, nullptr, 0, &needed,
                            BCRYPT_BLOCK_PADDING),
              STATUS_SUCCESS);
    EXPECT_EQ(needed, (length / 16 + 1) * 16) << length;
    std::vector<UCHAR> buffer(needed);
    ULONG size = 0;
    ASSERT_EQ(BCryptEncrypt(aes.key, plain.data(), length, nullptr, iv.data(), 16, buffer.data(), needed, &size,
                            BCRYPT_BLOCK_PADDING),
              STATUS_SUCCESS);
    iv = FromHex(NistIv);
    // Input and output are the same buffer. `size` goes in by value as the cipher text length and
    // comes back as the plain length, which the resize then uses.
    ASSERT_EQ(BCryptDecrypt(aes.key, buffer.data(), size, nullptr, iv.data(), 16, buffer.data(), needed, &size,
                            BCRYPT_BLOCK_PADDING),
              STATUS_SUCCESS);
    buffer.resize(size);
    EXPECT_EQ(buffer, plain) << length;
  }
}

TEST(BCryptAes, RefusalsGiveTheirStatus) {
  AesKey aes(FromHex(NistKey));
  std::vector<UCHAR> data(32, 1), out(64), iv = FromHex(NistIv);
  ULONG size = 0;
  struct Case {
    const char* what;
    NTSTATUS status;
    NTSTATUS expected;
  };
  // The calls run while the array is being built, in order. Each is refused before any encryption
  // takes place, so they can share the vector and buffers without affecting each other.
  const Case cases[] = {
      {"partial block", BCryptDecrypt(aes.key, data.data(), 17, nullptr, iv.data(), 16, out.data(), 64, &size, BCRYPT_BLOCK_PADDING),
       STATUS_INVALID_BUFFER_SIZE},
      {"empty padded", BCryptDecrypt(aes.key, data.data(), 0, nullptr, iv.data(), 16, out.data(), 64, &size, BCRYPT_BLOCK_PADDING),
       STATUS_INVALID_BUFFER_SIZE},
      {"unpadded partial", BCryptEncrypt(aes.key, data.data(), 5, nullptr, iv.data(), 16, out.data(), 64, &size, 0),
       STATUS_INVALID_BUFFER_SIZE},
      {"small output", BCryptEncrypt(aes.key, data.data(), 16, nullptr, iv.data(), 16, out.data(), 16, &size, BCRYPT_BLOCK_PADDING),
       STATUS_BUFFER_TOO_SMALL},
      {"vector size", BCryptEncrypt(aes.key, data.data(), 16, nullptr, iv.data(), 8, out.data(), 64, &size, 0),
       STATUS_INVALID_PARAMETER},
      {"no key", BCryptEncrypt(nullptr, data.data(), 16, nullptr, iv.data(), 16, out.data(), 64, &size, 0),
       STATUS_INVALID_HANDLE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

TEST(BCryptAes, DamagedPaddingIsRefused) {
  AesKey aes(FromHex(NistKey));
  // The known vector's cipher text decrypts to a block ending in 0x51, which is no valid padding.
  std::vector<UCHAR> cipher = FromHex(NistCipher), out(32), iv = FromHex(NistIv);
  ULONG size = 0;
  // Two whole blocks pass the size checks, so the refusal comes from the padding check at the end
  // of decryption.
  EXPECT_EQ(BCryptDecrypt(aes.key, cipher.data(), 32, nullptr, iv.data(), 16, out.data(), 32, &size, BCRYPT_BLOCK_PADDING),
            STATUS_DATA_ERROR);
}

TEST(BCryptAes, KeySizesAndProviders) {
  // Each temporary destroys its key and closes its provider at the end of its statement. Only the
  // 20-byte secret fits no AES key size.
  EXPECT_EQ(AesKey(std::vector<UCHAR>(16)).status, STATUS_SUCCESS);
  EXPECT_EQ(AesKey(std::vector<UCHAR>(24)).status, STATUS_SUCCESS);
  EXPECT_EQ(AesKey(std::vector<UCHAR>(32)).status, STATUS_SUCCESS);
  EXPECT_EQ(AesKey(std::vector<UCHAR>(20)).status, STATUS_INVALID_PARAMETER);
  // Starts as a non-null value so that the last check proves a failed open resets the handle.
  BCRYPT_ALG_HANDLE algorithm = reinterpret_cast<BCRYPT_ALG_HANDLE>(1);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"MD77", nullptr, 0), STATUS_NOT_FOUND);
  EXPECT_EQ(algorithm, nullptr);
}

TEST(BCryptAes, ChainingModeProperty) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  std::wstring ecb = BCRYPT_CHAIN_MODE_ECB;
  // This size includes the terminator, whereas the bogus name below is passed without one. Both
  // forms are readable, so the second call is refused for its name alone.
  EXPECT_EQ(BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE, reinterpret_cast<UCHAR*>(ecb.data()),
                              static_cast<ULONG>((ecb.size() + 1) * sizeof(wchar_t)), 0),
            STATUS_SUCCESS);
  wchar_t mode[32] = {};
  ULONG size = 0;
  ASSERT_EQ(BCryptGetProperty(algorithm, BCRYPT_CHAINING_MODE, reinterpret_cast<UCHAR*>(mode), sizeof(mode), &size, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(std::wstring(mode), ecb);
  std::wstring bogus = L"ChainingModeXYZ";
  EXPECT_EQ(BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE, reinterpret_cast<UCHAR*>(bogus.data()),
                              static_cast<ULONG>(bogus.size() * sizeof(wchar_t)), 0),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
}

TEST(BCryptHash, Sha1KnownDigestsInPieces) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  ULONG length = 0, size = 0;
  ASSERT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<UCHAR*>(&length), sizeof(length), &size, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(length, 20u);
  BCRYPT_HASH_HANDLE hash = nullptr;
  ASSERT_EQ(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
  // Hashing "a" and then "bc" must give the digest of "abc".
  UCHAR a[] = {'a'}, bc[] = {'b', 'c'};
  ASSERT_EQ(BCryptHashData(hash, a, 1, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptHashData(hash, bc, 2, 0), STATUS_SUCCESS);
  std::vector<UCHAR> digest(20);
  // A digest is 20 bytes. The refused 19-byte attempt must leave the hash usable, as the next call
  // finishes it properly.
  EXPECT_EQ(BCryptFinishHash(hash, digest.data(), 19, 0), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(BCryptFinishHash(hash, digest.data(), 20, 0), STATUS_SUCCESS);
  EXPECT_EQ(digest, FromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
}

TEST(CryptRandom, VerifyContextOnly) {
  HCRYPTPROV provider = 0;
  // The first refusal is for naming a container, the second for the wrong provider type.
  EXPECT_FALSE(CryptAcquireContextW(&provider, L"container", nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  EXPECT_FALSE(CryptAcquireContextW(&provider, nullptr, nullptr, 1, CRYPT_VERIFYCONTEXT));
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  BYTE first[16] = {}, second[16] = {};
  ASSERT_TRUE(CryptGenRandom(provider, 16, first));
  ASSERT_TRUE(CryptGenRandom(provider, 16, second));
  // Two equal 16-byte draws are possible in principle, but with a chance of 1 in 2^128.
  EXPECT_NE(std::memcmp(first, second, 16), 0);
  EXPECT_FALSE(CryptGenRandom(provider + 1, 16, first));
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

TEST(CryptFailureInjection, AFailedReleaseReportsTheCodeAndKeepsTheObject) {
  // Counts are compared with this starting value, so handles left open elsewhere in the process do
  // not disturb the test.
  const LONG before = OpenCryptoObjectCount();
  BCRYPT_ALG_HANDLE aes = nullptr, sha1 = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  HCRYPTPROV provider = 0;
  std::vector<UCHAR> secret(16), object(64);
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptGenerateSymmetricKey(aes, &key, object.data(), 64, secret.data(), 16, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptCreateHash(sha1, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  // Two providers, one key, one hash and one random context.
  EXPECT_EQ(OpenCryptoObjectCount(), before + 5);

  constexpr uint32_t Code = 0xC0000017;
  struct Case {
    const char* call;
    // Brings both error styles into one form: BCrypt calls return their status, while
    // CryptReleaseContext returns false and leaves the code as last error.
    std::function<uint32_t()> release;  // 0, or what the call reported
  };
  // The key and the hash are released before their providers. The provider call appears twice
  // because two providers are open.
  const Case cases[] = {
      {"BCryptDestroyKey", [&] { return static_cast<uint32_t>(BCryptDestroyKey(key)); }},
      {"BCryptDestroyHash", [&] { return static_cast<uint32_t>(BCryptDestroyHash(hash)); }},
      {"BCryptCloseAlgorithmProvider", [&] { return static_cast<uint32_t>(BCryptCloseAlgorithmProvider(aes, 0)); }},
      {"BCryptCloseAlgorithmProvider", [&] { return static_cast<uint32_t>(BCryptCloseAlgorithmProvider(sha1, 0)); }},
      {"CryptReleaseContext", [&] { return CryptReleaseContext(provider, 0) ? 0u : GetLastError(); }},
  };
  LONG open = OpenCryptoObjectCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    {
      // Lives only in this inner block, so the injection is over before the real release below.
      CScopedFailure failure(c.call, Code, CScopedFailure::Mode::NextCall);
      // The injected failure must report its code and leave the count unchanged, as nothing was
      // released.
      EXPECT_EQ(c.release(), Code);
      EXPECT_EQ(OpenCryptoObjectCount(), open);
    }
    // The same handle is released again, which works only if the failed attempt kept the object
    // alive. The expected count then drops by one per case.
    EXPECT_EQ(c.release(), 0u);
    EXPECT_EQ(OpenCryptoObjectCount(), --open);
  }
  EXPECT_EQ(OpenCryptoObjectCount(), before);
}
