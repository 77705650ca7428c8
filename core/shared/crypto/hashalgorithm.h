#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/bcrypt.h"

namespace Kestrune {

// A hash provider by name (L"SHA1"). Failures throw CException (UnexpectedError) with the failed call's status.
class CHashAlgorithm {
 public:
  explicit CHashAlgorithm(const std::wstring& algorithm);
  ~CHashAlgorithm();
  CHashAlgorithm(const CHashAlgorithm&) = delete;
  CHashAlgorithm& operator=(const CHashAlgorithm&) = delete;

  uint32_t GetDigestLength() const { return digestLength_; }
  // The digest of the bytes (20 bytes for SHA-1). 4 GiB or more: "Input data too large".
  std::vector<uint8_t> Hash(const void* data, size_t length) const;

 private:
  Platform::BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  uint32_t digestLength_ = 0;
};

}  // namespace Kestrune
