#pragma once

#include "core/shared/ipcmessagelistener.h"

namespace Kestrune {

// The system-wide application's receiver: one operation per message code; other codes are ignored.
class IAmbivoxIPCMessageListener : public IIPCMessageListener {
 public:
  // 0x8000: a plug-in asks for the profile selection.
  virtual void OnOpenProfileSelection(const std::shared_ptr<CIPCResponse>& response) = 0;
  // 0x8001: the measurement application hands over a measured speaker profile (UTF-8 path).
  virtual void OnSpeakerProfileMeasured(const std::shared_ptr<CIPCResponse>& response, const std::string& path) = 0;
  // 0x8002: a second start asks for the main window.
  virtual void OnShowMainWindow(const std::shared_ptr<CIPCResponse>& response) = 0;
  // 0x8005: a second start hands over a file to open (UTF-8 path).
  virtual void OnOpenFile(const std::shared_ptr<CIPCResponse>& response, const std::string& path) = 0;

  void OnIPCMessage(const std::shared_ptr<CIPCResponse>& response, const std::string& data) final {
    switch (response->messageCode) {
      case 0x8000: OnOpenProfileSelection(response); break;
      case 0x8001: OnSpeakerProfileMeasured(response, data); break;
      case 0x8002: OnShowMainWindow(response); break;
      case 0x8005: OnOpenFile(response, data); break;
      default: break;
    }
  }
};

}  // namespace Kestrune
