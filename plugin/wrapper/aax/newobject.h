#pragma once

#include <exception>

#include "core/shared/logger.h"
#include "platform/aax/acfinterface.h"

namespace Kestrune::Wrapper::Aax {

// A new framework object of type T for a registered creator (its count 0); null, logged, when it cannot be made,
// since no exception may reach the host.
template <class T>
Platform::Aax::IACFUnknown* NewObject() {
  try {
    return (new T)->GetPrivateUnknown();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace Kestrune::Wrapper::Aax
