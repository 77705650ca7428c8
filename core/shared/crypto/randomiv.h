#pragma once

#include "core/shared/crypto/aescbccipher.h"

namespace Kestrune::Cryptography {

// 16 bytes from the system's random generator. Throws CException (UnexpectedError)
// "CryptAcquireContext() failed with 0x%X" or "CryptGenRandom() failed with 0x%X".
AesIv GenerateRandomIv();

}  // namespace Kestrune::Cryptography
