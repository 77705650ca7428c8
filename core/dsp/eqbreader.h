#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shared/crypto/aescbccipher.h"

namespace Kestrune::DSP {

struct EqbPoint {
  double frequency;  // Hz
  double response;   // dB
  double groupDelay;
};

struct EqbRecord {
  int32_t type = 0;  // 1..7
  double level = 0.0;
  double delay = 0.0;
  std::vector<EqbPoint> points;
};

struct EqbBlob {
  std::vector<EqbRecord> records;
  std::vector<std::pair<std::string, std::string>> meta;  // in file order
};

// The AES-128 key of a key text: the first 16 bytes of SHA-1 over (the text's byte length as LEB128, the bytes).
// Project data and encrypted profile streams share it.
Cryptography::AesKey128 DeriveProfileKey(std::string_view keyText);

// Parser of correction blobs ("PEQb", versions 3.0.0.0 and 3.0.0.1, the latter plain or encrypted).
class EqbReader {
 public:
  // Throws CException (UnexpectedError) naming the first fault; a blob is never partly accepted.
  static EqbBlob Read(std::span<const uint8_t> blob, std::string_view keyText);
};

}  // namespace Kestrune::DSP
