#pragma once

#include "platform/win32/types.h"

namespace Kestrune {

// A handle duplicated into a peer process, with the peer's process handle (opened with the right to
// duplicate handles). Close, also on destruction, closes the duplicate inside the peer and then the
// process handle; results are ignored and a second Close does nothing.
class CRemoteHandle {
 public:
  CRemoteHandle() = default;
  ~CRemoteHandle() { Close(); }
  CRemoteHandle(const CRemoteHandle&) = delete;
  CRemoteHandle& operator=(const CRemoteHandle&) = delete;

  void Close();

  Platform::HANDLE process = nullptr;
  Platform::HANDLE handle = nullptr;  // its value inside the peer
};

}  // namespace Kestrune
