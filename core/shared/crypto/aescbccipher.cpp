#include "core/shared/crypto/aescbccipher.h"

#include <cstring>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Cryptography {

using namespace Platform;

namespace {

constexpr size_t MaxLength = 0xFFFFFFFFu;

[[noreturn]] void Fail(const char* call, NTSTATUS status) {
  throw CException(FormatString("%s() failed with 0x%X", call, static_cast<unsigned>(status)), UnexpectedError);
}

}  // namespace

CAesCbcCipher::CAesCbcCipher(const AesKey128& key, const AesIv& iv) { CreateKey(key.data(), key.size(), iv); }

CAesCbcCipher::CAesCbcCipher(const AesKey256& key, const AesIv& iv) { CreateKey(key.data(), key.size(), iv); }

CAesCbcCipher::~CAesCbcCipher() { Release(); }

void CAesCbcCipher::OpenProvider() {
  if (algorithm_) {
    BCryptCloseAlgorithmProvider(algorithm_, 0);
    algorithm_ = nullptr;
  }
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    algorithm_ = nullptr;
    Fail("BCryptOpenAlgorithmProvider", status);
  }
}

void CAesCbcCipher::CreateKey(const uint8_t* key, size_t keyLength, const AesIv& iv) {
  try {
    OpenProvider();
    ULONG objectLength = 0;
    ULONG resultSize = 0;
    NTSTATUS status = BCryptGetProperty(algorithm_, BCRYPT_OBJECT_LENGTH, reinterpret_cast<UCHAR*>(&objectLength),
                                        sizeof(objectLength), &resultSize, 0);
    if (!NT_SUCCESS(status)) Fail("BCryptGetProperty", status);
    keyObject_.assign(objectLength, 0);
    std::vector<uint8_t> secret(key, key + keyLength);
    status = BCryptGenerateSymmetricKey(algorithm_, &key_, keyObject_.data(), objectLength, secret.data(),
                                        static_cast<ULONG>(secret.size()), 0);
    if (!NT_SUCCESS(status)) {
      key_ = nullptr;
      Fail("BCryptGenerateSymmetricKey", status);
    }
    std::wstring mode = BCRYPT_CHAIN_MODE_CBC;
    status = BCryptSetProperty(key_, BCRYPT_CHAINING_MODE, reinterpret_cast<UCHAR*>(mode.data()),
                               static_cast<ULONG>((mode.size() + 1) * sizeof(wchar_t)), 0);
    if (!NT_SUCCESS(status)) Fail("BCryptSetProperty", status);
    iv_ = iv;
  } catch (...) {
    Release();
    throw;
  }
}

void CAesCbcCipher::Release() {
  if (key_) {
    BCryptDestroyKey(key_);
    key_ = nullptr;
  }
  keyObject_.clear();
  if (algorithm_) {
    BCryptCloseAlgorithmProvider(algorithm_, 0);
    algorithm_ = nullptr;
  }
}

std::vector<uint8_t> CAesCbcCipher::Encrypt(const void* data, size_t length) const {
  if (length >= MaxLength) throw CException("Plain data too large", UnexpectedError);
  UCHAR* input = static_cast<UCHAR*>(const_cast<void*>(data));  // read only by the calls
  AesIv iv = iv_;
  ULONG size = 0;
  NTSTATUS status = BCryptEncrypt(key_, input, static_cast<ULONG>(length), nullptr, iv.data(), iv.size(),
                                  nullptr, 0, &size, BCRYPT_BLOCK_PADDING);
  if (!NT_SUCCESS(status)) Fail("BCryptEncrypt", status);
  std::vector<uint8_t> output(size);
  status = BCryptEncrypt(key_, input, static_cast<ULONG>(length), nullptr, iv.data(), iv.size(),
                         output.data(), size, &size, BCRYPT_BLOCK_PADDING);
  if (!NT_SUCCESS(status)) Fail("BCryptEncrypt", status);
  output.resize(size);
  return output;
}

std::vector<uint8_t> CAesCbcCipher::Decrypt(const void* data, size_t length) const {
  if (length > MaxLength) throw CException("Encrypted data too large", UnexpectedError);
  UCHAR* input = static_cast<UCHAR*>(const_cast<void*>(data));  // read only by the calls
  AesIv iv = iv_;
  ULONG size = 0;
  NTSTATUS status = BCryptDecrypt(key_, input, static_cast<ULONG>(length), nullptr, iv.data(), iv.size(),
                                  nullptr, 0, &size, BCRYPT_BLOCK_PADDING);
  if (!NT_SUCCESS(status)) Fail("BCryptDecrypt", status);
  std::vector<uint8_t> output(size);
  iv = iv_;
  status = BCryptDecrypt(key_, input, static_cast<ULONG>(length), nullptr, iv.data(), iv.size(),
                         output.data(), size, &size, BCRYPT_BLOCK_PADDING);
  if (!NT_SUCCESS(status)) Fail("BCryptDecrypt", status);
  output.resize(size);
  return output;
}

}  // namespace Kestrune::Cryptography
