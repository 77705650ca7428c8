// The render-process side of the channel tests, started as a real child with "--sim-channel=<fd>".
//   cefpeer echo      answers every message with "Echo" + its name, whose argument 0 is the arguments
//   cefpeer garbage   first writes frames that cannot be read, then sends "AfterGarbage", then echoes
// Both end when "Quit" arrives (exit code 0); 2 when the channel switch is missing.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/cef/frameworkthreads.h"
#include "platform/cef/socketmessagechannel.h"
#include "platform/win32/messagewindow.h"

using namespace Platform;
using namespace Platform::Cef;

namespace {

void WriteAll(int descriptor, const std::vector<uint8_t>& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t result = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (result <= 0) return;
    written += static_cast<size_t>(result);
  }
}

// A frame of an unknown kind, then a process-message frame whose payload ends too early.
void WriteGarbage(int descriptor) {
  WriteAll(descriptor, {3, 0, 0, 0, 0x7F, 1, 2});
  WriteAll(descriptor, {6, 0, 0, 0, 1, 1, 0, 0, 0, 9});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::optional<int> descriptor = CSocketMessageChannel::FindSwitch(argc, argv);
  if (!descriptor) return 2;
  if (mode == "garbage") WriteGarbage(*descriptor);
  if (!CFrameworkThreads::StartRenderProcess()) return 3;
  std::shared_ptr<CSocketMessageChannel> channel = CSocketMessageChannel::Adopt(*descriptor);
  channel->SetReceiver(CefTaskRunner::GetForThread(TID_RENDERER),
                       [&](int browserId, CefRefPtr<CefProcessMessage> message) {
                         if (message->GetName() == CefString("Quit")) {
                           PostQuitMessage(0);
                           return;
                         }
                         CefRefPtr<CefProcessMessage> answer =
                             CefProcessMessage::Create("Echo" + message->GetName().ToString());
                         answer->GetArgumentList()->SetList(0, message->GetArgumentList());
                         channel->Send(browserId, answer);
                       });
  if (mode == "garbage") channel->Send(7, CefProcessMessage::Create("AfterGarbage"));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  CFrameworkThreads::Stop();
  channel->Close();
  return 0;
}
