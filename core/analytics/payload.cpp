#include "core/analytics/payload.h"

#include <algorithm>

#include "core/shared/crypto/randomiv.h"
#include "core/shared/exception.h"
#include "core/shared/zlib/zlib.h"

namespace Kestrune::Analytics {

using namespace Cryptography;

const AesKey256& DefaultAnalyticsKey() {
  static const AesKey256 key = {0x89, 0x16, 0x8B, 0x13, 0x00, 0xCA, 0xE1, 0xDB, 0x03, 0x6E, 0x39, 0xF8, 0x58, 0x3F, 0x12, 0xDC, 0x38, 0xA9, 0x2C, 0x4A, 0x63, 0xFE, 0x36, 0xE1, 0xB5, 0xC8, 0x7B, 0x0A, 0x4D, 0xB2, 0x5F, 0xB1};
  return key;
}

std::vector<uint8_t> EncryptPayload(const std::vector<uint8_t>& plain, const AesKey256& key) {
  const std::vector<uint8_t> compressed = ZLib::Compress(plain.data(), plain.size());
  const AesIv iv = GenerateRandomIv();
  const std::vector<uint8_t> cipherText = CAesCbcCipher(key, iv).Encrypt(compressed.data(), compressed.size());
  std::vector<uint8_t> payload(iv.size() + cipherText.size());
  std::copy(cipherText.begin(), cipherText.end(), std::copy(iv.begin(), iv.end(), payload.begin()));
  return payload;
}

std::vector<uint8_t> DecryptPayload(const std::vector<uint8_t>& payload, const AesKey256& key, size_t maxPlainBytes) {
  AesIv iv;
  if (payload.size() < iv.size()) throw CException("Encrypted payload too short", UnexpectedError);
  std::copy_n(payload.begin(), iv.size(), iv.begin());
  const std::vector<uint8_t> compressed =
      CAesCbcCipher(key, iv).Decrypt(payload.data() + iv.size(), payload.size() - iv.size());
  if (compressed.empty()) return {};  // an empty text compresses to nothing
  return ZLib::Decompress(compressed.data(), compressed.size(), maxPlainBytes);
}

}  // namespace Kestrune::Analytics
