// The other process of the inter-process tests.
//   ipcpeer receiver <class>    a receiver window of that class that answers every message by sending
//                               "echo:" + data with the same code back to the message's Name
//   ipcpeer lock <phrase>       takes the instance lock and exits with its error code
//   ipcpeer hold-lock <phrase> <marker file>
//                               takes the instance lock, creates the marker, then sleeps
//   ipcpeer sleep               sleeps
// Started under the system-wide application's executable name without arguments it is that
// application's receiver ("AmbivoxIPCMessageWindow").
#include <filesystem>
#include <fstream>
#include <string>

#include "core/shared/applicationinstancelock.h"
#include "core/shared/ipcmessagesender.h"
#include "core/shared/ipcmessagewindow.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/clock.h"
#include "platform/win32/messagewindow.h"

namespace {

class CEchoListener : public Kestrune::IIPCMessageListener {
 public:
  void OnIPCMessage(const std::shared_ptr<Kestrune::CIPCResponse>& response, const std::string& data) override {
    if (response->senderName.empty()) return;
    Kestrune::CIPCMessageSender answer(Kestrune::ToUtf16(response->senderName), response->receiverName);
    answer.Send(response->messageCode, "echo:" + data);
  }
};

int RunReceiver(const std::string& className) {
  CEchoListener listener;
  Kestrune::CIPCMessageWindow window(Kestrune::ToUtf16(className), &listener);
  Platform::MSG message;
  while (Platform::GetMessageW(&message, nullptr, 0, 0) > 0) Platform::DispatchMessageW(&message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode.empty() && std::filesystem::path(argv[0]).filename() == "Aurelay 4 Ambivox.exe")
      return RunReceiver("AmbivoxIPCMessageWindow");
    if (mode == "receiver" && argc == 3) return RunReceiver(argv[2]);
    if (mode == "lock" && argc == 3) return static_cast<int>(Kestrune::SoftwareManagement::ApplicationInstanceLock(argv[2]).GetErrorCode() & 0xFF);
    if (mode == "hold-lock" && argc == 4) {
      Kestrune::SoftwareManagement::ApplicationInstanceLock lock(argv[2]);
      std::ofstream(argv[3]) << lock.GetErrorCode();
      Platform::Sleep(Platform::INFINITE);
    }
    if (mode == "sleep") Platform::Sleep(Platform::INFINITE);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return 2;
  }
  return 1;
}
