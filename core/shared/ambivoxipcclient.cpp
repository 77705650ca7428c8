#include "core/shared/ambivoxipcclient.h"

namespace Kestrune {

CAmbivoxIPCClient::CAmbivoxIPCClient(const std::string& ownName) : sender_(L"AmbivoxIPCMessageWindow", ownName, 1) {}

bool CAmbivoxIPCClient::SendShowRequest() { return sender_.Send(0x8000, std::string()) != 0; }

CAmbivoxIPCClient& CAmbivoxIPCClient::GetInstance(const std::string& ownName) {
  static CAmbivoxIPCClient client(ownName);
  return client;
}

}  // namespace Kestrune
