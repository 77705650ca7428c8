#pragma once

#include <cstdint>
#include <vector>

#include "core/shared/crypto/aescbccipher.h"
#include "core/shared/zlib/zlib.h"

namespace Kestrune::Analytics {

// The program's analytics key, the default of AnalyticsService::Settings::EncryptionKey. It only obscures
// the payload: every installation holds it.
const Cryptography::AesKey256& DefaultAnalyticsKey();

// gzip, then AES-256-CBC with a new random vector: the 16 vector bytes followed by the cipher text.
std::vector<uint8_t> EncryptPayload(const std::vector<uint8_t>& plain,
                                    const Cryptography::AesKey256& key = DefaultAnalyticsKey());
// The reverse: the first 16 bytes are the vector. Shorter input throws "Encrypted payload too short";
// the cipher's and the decompressor's failures pass through (CException, UnexpectedError), among them a text
// that inflates to more than `maxPlainBytes`.
std::vector<uint8_t> DecryptPayload(const std::vector<uint8_t>& payload,
                                    const Cryptography::AesKey256& key = DefaultAnalyticsKey(),
                                    size_t maxPlainBytes = ZLib::DefaultDecompressLimit);

}  // namespace Kestrune::Analytics
