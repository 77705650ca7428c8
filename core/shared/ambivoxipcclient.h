#pragma once

#include <string>

#include "core/shared/ipcmessagesender.h"

namespace Kestrune {

// The plug-in's sender to the system-wide application's receiver "AmbivoxIPCMessageWindow"; the
// application (number 1) is started through the launcher, which must outlive the client, when it is not
// running.
class CAmbivoxIPCClient {
 public:
  CAmbivoxIPCClient(const std::string& ownName, IApplicationLauncher& launcher);

  // Asks the application to open its profile selection (code 0x8000, empty data), letting it take the
  // foreground. True when delivered; sender failures throw CException.
  bool SendShowRequest();
  Platform::LRESULT Send(Platform::UINT code, const std::string& data) { return sender_.Send(code, data); }

  // The process-wide client, made on the first call with that call's own name and launcher.
  static CAmbivoxIPCClient& GetInstance(const std::string& ownName, IApplicationLauncher& launcher);

 private:
  CIPCMessageSender sender_;
};

}  // namespace Kestrune
