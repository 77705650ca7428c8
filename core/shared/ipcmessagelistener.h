#pragma once

#include <memory>
#include <string>

#include "core/shared/ipcmessage.h"

namespace Kestrune {

// Receives the messages of a CIPCMessageWindow, on the window's thread, while the sender waits in
// SendMessageW. The applications' listeners take it apart by `response->messageCode`.
class IIPCMessageListener {
 public:
  virtual ~IIPCMessageListener() = default;
  virtual void OnIPCMessage(const std::shared_ptr<CIPCResponse>& response, const std::string& data) = 0;
};

}  // namespace Kestrune
