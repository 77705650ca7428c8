#include "core/shared/crypto/hashalgorithm.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune {

using namespace Platform;

namespace {

[[noreturn]] void Fail(const char* call, NTSTATUS status) {
  throw CException(FormatString("%s() failed with 0x%X", call, static_cast<unsigned>(status)), UnexpectedError);
}

// Destroys the hash object however the hashing ends.
struct HashHandle {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~HashHandle() {
    if (handle) BCryptDestroyHash(handle);
  }
};

}  // namespace

CHashAlgorithm::CHashAlgorithm(const std::wstring& algorithm) {
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm_, algorithm.c_str(), nullptr, 0);
  if (!NT_SUCCESS(status)) {
    algorithm_ = nullptr;
    Fail("BCryptOpenAlgorithmProvider", status);
  }
  ULONG resultSize = 0;
  status = BCryptGetProperty(algorithm_, BCRYPT_HASH_LENGTH, reinterpret_cast<UCHAR*>(&digestLength_),
                             sizeof(digestLength_), &resultSize, 0);
  if (!NT_SUCCESS(status)) {
    BCryptCloseAlgorithmProvider(algorithm_, 0);
    Fail("BCryptGetProperty", status);
  }
}

CHashAlgorithm::~CHashAlgorithm() { BCryptCloseAlgorithmProvider(algorithm_, 0); }

std::vector<uint8_t> CHashAlgorithm::Hash(const void* data, size_t length) const {
  if (length >= 0x100000000ull) throw CException("Input data too large", UnexpectedError);
  HashHandle hash;
  NTSTATUS status = BCryptCreateHash(algorithm_, &hash.handle, nullptr, 0, nullptr, 0, 0);
  if (!NT_SUCCESS(status)) {
    hash.handle = nullptr;
    Fail("BCryptCreateHash", status);
  }
  // The call reads its input only.
  status = BCryptHashData(hash.handle, static_cast<UCHAR*>(const_cast<void*>(data)), static_cast<ULONG>(length), 0);
  if (!NT_SUCCESS(status)) Fail("BCryptHashData", status);
  std::vector<uint8_t> digest(digestLength_);
  status = BCryptFinishHash(hash.handle, digest.data(), digestLength_, 0);
  if (!NT_SUCCESS(status)) Fail("BCryptFinishHash", status);
  return digest;
}

}  // namespace Kestrune
