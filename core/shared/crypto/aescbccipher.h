#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/crypto/bcrypt.h"

namespace Kestrune::Cryptography {

using AesKey128 = std::array<uint8_t, 16>;
using AesKey256 = std::array<uint8_t, 32>;
using AesIv = std::array<uint8_t, 16>;

// AES in CBC mode with PKCS#7 padding. Every call starts from the vector given at construction, so a cipher
// object serves one message: make a new one with a fresh random vector (GenerateRandomIv) per message.
// Every failure throws CException (UnexpectedError) with the failed call's status.
class CAesCbcCipher {
 public:
  CAesCbcCipher(const AesKey128& key, const AesIv& iv);
  CAesCbcCipher(const AesKey256& key, const AesIv& iv);
  ~CAesCbcCipher();
  CAesCbcCipher(const CAesCbcCipher&) = delete;
  CAesCbcCipher& operator=(const CAesCbcCipher&) = delete;

  // Cipher text of the next multiple of 16 above `length`. 4 GiB or more: "Plain data too large".
  std::vector<uint8_t> Encrypt(const void* data, size_t length) const;
  // Plain text with the padding removed. More than 4294967295 bytes: "Encrypted data too large"; a wrong key,
  // damaged data or a length that is not a multiple of 16: "BCryptDecrypt() failed with 0x%X".
  std::vector<uint8_t> Decrypt(const void* data, size_t length) const;

 private:
  void OpenProvider();
  void CreateKey(const uint8_t* key, size_t keyLength, const AesIv& iv);
  void Release();

  Platform::BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  std::vector<uint8_t> keyObject_;
  Platform::BCRYPT_KEY_HANDLE key_ = nullptr;
  AesIv iv_{};
};

}  // namespace Kestrune::Cryptography

namespace Kestrune {
using Cryptography::CAesCbcCipher;
}  // namespace Kestrune
