#include "core/shared/crypto/randomiv.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Cryptography {

using namespace Platform;

AesIv GenerateRandomIv() {
  HCRYPTPROV provider = 0;
  BOOL result = CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  if (!result) throw CException(FormatString("CryptAcquireContext() failed with 0x%X", result), UnexpectedError);
  AesIv iv{};
  result = CryptGenRandom(provider, static_cast<DWORD>(iv.size()), iv.data());
  CryptReleaseContext(provider, 0);
  if (!result) throw CException(FormatString("CryptGenRandom() failed with 0x%X", result), UnexpectedError);
  return iv;
}

}  // namespace Kestrune::Cryptography
