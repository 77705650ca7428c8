#include "core/shared/ambivoxipcclient.h"

namespace Kestrune {

CAmbivoxIPCClient::CAmbivoxIPCClient(const std::string& ownName, IApplicationLauncher& launcher)
    : sender_(L"AmbivoxIPCMessageWindow", ownName, 1, launcher) {}

bool CAmbivoxIPCClient::SendShowRequest() { return sender_.Send(0x8000, std::string()) != 0; }

CAmbivoxIPCClient& CAmbivoxIPCClient::GetInstance(const std::string& ownName, IApplicationLauncher& launcher) {
  static CAmbivoxIPCClient client(ownName, launcher);
  return client;
}

}  // namespace Kestrune
