#pragma once

#include "core/shared/ipcmessagelistener.h"

namespace Kestrune {

// The plug-in's receiver: the system-wide application's answer to a profile request (0x8000) and a profile
// path to load (0x8003), each with the message's data; other codes are ignored.
class IPluginIPCMessageListener : public IIPCMessageListener {
 public:
  virtual void OnProfileFileMessage(const std::string& data) = 0;
  virtual void OnProfilePathMessage(const std::string& data) = 0;

  void OnIPCMessage(const std::shared_ptr<CIPCResponse>& response, const std::string& data) final {
    if (response->messageCode == 0x8000) OnProfileFileMessage(data);
    if (response->messageCode == 0x8003) OnProfilePathMessage(data);
  }
};

}  // namespace Kestrune
