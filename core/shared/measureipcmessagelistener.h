#pragma once

#include "core/shared/ipcmessagelistener.h"

namespace Kestrune {

// The measurement application's receiver: a second start asks the first to come to the front (0x8004).
class IMeasureIPCMessageListener : public IIPCMessageListener {
 public:
  virtual void OnAnotherInstanceStarted(const std::shared_ptr<CIPCResponse>& response) = 0;

  void OnIPCMessage(const std::shared_ptr<CIPCResponse>& response, const std::string& data) final {
    if (response->messageCode == 0x8004) OnAnotherInstanceStarted(response);
  }
};

}  // namespace Kestrune
