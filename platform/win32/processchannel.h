#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/types.h"

namespace Platform {

// The process's own Unix-domain socket in the session folder, through which other processes of the
// same user deliver window messages to its windows and pass handles into it. Connections from other
// users are refused (the folder is private, and each peer's credentials are checked).
// One thread reads the requests as their bytes arrive and a few workers answer them, whatever the number of
// connections: a connection that has not delivered its request within RequestTimeoutMs is dropped, and at
// most MaxConnections are open at once (a new one takes the place of the oldest unfinished one). When no
// worker can be made, requests are dropped, as if their connections had broken; the process goes on.
class CProcessChannel {
 public:
  static constexpr int RequestTimeoutMs = 5000;
  static constexpr size_t MaxConnections = 64;
  static constexpr size_t MaxWorkers = 8;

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
  const size_t offset = bytes.size();
  bytes.resize(offset + sizeof(T));
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}
template <class T>
bool ReadValue(const std::vector<BYTE>& bytes, size_t& offset, T& value) {
  if (bytes.size() < offset + sizeof(T)) return false;
  std::copy(bytes.begin() + offset, bytes.begin() + offset + sizeof(T), reinterpret_cast<BYTE*>(&value));
  offset += sizeof(T);
  return true;
}

}  // namespace Platform
