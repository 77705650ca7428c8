// AES decryption: any bytes either decrypt or throw the cipher's exception; what decrypts encrypts back to
// the same bytes.
#include <cstdint>
#include <cstdlib>

#include "core/shared/crypto/aescbccipher.h"
#include "core/shared/exception.h"

using namespace Kestrune::Cryptography;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CAesCbcCipher cipher(AesKey128{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                    AesIv{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB,
                                          0xAC, 0xAD, 0xAE, 0xAF});
  std::vector<uint8_t> plain;
  try {
    plain = cipher.Decrypt(data, size);
  } catch (const Kestrune::CException&) {
    return 0;
  }
  if (plain.size() >= size) std::abort();
  std::vector<uint8_t> again = cipher.Encrypt(plain.data(), plain.size());
  if (again != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
