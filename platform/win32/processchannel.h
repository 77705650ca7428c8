#pragma once

#include <optional>
#include <vector>

#include "platform/win32/types.h"

namespace Platform {

// The process's own Unix-domain socket in the session folder, through which other processes of the
// same user deliver window messages to its windows and pass handles into it. Connections from other
// users are refused (the folder is private, and each peer's credentials are checked).
class CProcessChannel {
 public:
  enum class Request : uint32_t {
    SendMessage = 1,   // window id, message, wParam, lParam -> LRESULT and error code
    AdoptMapping = 2,  // a mapping's sealed descriptor, size and access -> the new handle's value here
                       // (0 when refused) and error code
    CloseHandle = 3,   // a handle value here -> BOOL and error code
  };

  // Serving is held by the process's windows: the first Listen starts it (false when the socket cannot be
  // made, and nothing is held), each window's StopListening releases it, and the last release stops it, so
  // that no thread of it is left once the windows are gone.
  static bool Listen();
  static void StopListening();
  // Sends a request to process `pid` (with a descriptor to pass, or -1) and waits for the answer.
  // Nothing when that process has no channel or drops the connection.
  static std::optional<std::vector<BYTE>> Call(DWORD pid, Request request, const std::vector<BYTE>& payload,
                                               int fd = -1);
};

// Little helpers for the requests' fixed-layout payloads.
template <class T>
void AppendValue(std::vector<BYTE>& bytes, T value) {
  const auto* p = reinterpret_cast<const BYTE*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof(T));
}
template <class T>
bool ReadValue(const std::vector<BYTE>& bytes, size_t& offset, T& value) {
  if (bytes.size() < offset + sizeof(T)) return false;
  std::copy(bytes.begin() + offset, bytes.begin() + offset + sizeof(T), reinterpret_cast<BYTE*>(&value));
  offset += sizeof(T);
  return true;
}

}  // namespace Platform
