#pragma once

#include <stdexcept>

#include "platform/aax/acfinterface.h"

namespace Kestrune::Aax {

// An error carrying an AAX result code; the entry points answer 0x8000FFFF for it, as for any exception.
class CResultError : public std::runtime_error {
 public:
  CResultError(Platform::Aax::Result code, const char* what) : std::runtime_error(what), code_(code) {}
  Platform::Aax::Result Code() const { return code_; }

 private:
  Platform::Aax::Result code_;
};

}  // namespace Kestrune::Aax
