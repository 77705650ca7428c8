#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared/ambivoxipcmessagelistener.h"
#include "core/shared/measureipcmessagelistener.h"
#include "core/shared/pluginipcmessagelistener.h"

namespace Kestrune {
namespace {

// Each listener records "<operation>:<data>" for what it was handed.
struct Ambivox : IAmbivoxIPCMessageListener {
  std::vector<std::string> calls;
  void OnOpenProfileSelection(const std::shared_ptr<CIPCResponse>&) override { calls.push_back("select:"); }
  void OnSpeakerProfileMeasured(const std::shared_ptr<CIPCResponse>&, const std::string& p) override {
    calls.push_back("measured:" + p);
  }
  void OnShowMainWindow(const std::shared_ptr<CIPCResponse>&) override { calls.push_back("show:"); }
  void OnOpenFile(const std::shared_ptr<CIPCResponse>&, const std::string& p) override { calls.push_back("open:" + p); }
};

struct Plugin : IPluginIPCMessageListener {
  std::vector<std::string> calls;
  void OnProfileFileMessage(const std::string& d) override { calls.push_back("file:" + d); }
  void OnProfilePathMessage(const std::string& d) override { calls.push_back("path:" + d); }
};

struct Measure : IMeasureIPCMessageListener {
  std::vector<std::string> calls;
  void OnAnotherInstanceStarted(const std::shared_ptr<CIPCResponse>& r) override { calls.push_back("front:" + r->senderName); }
};

template <typename Listener>
std::vector<std::string> Deliver(Platform::UINT code) {
  Listener listener;
  IIPCMessageListener& receiver = listener;
  receiver.OnIPCMessage(std::make_shared<CIPCResponse>(CIPCResponse{"receiver", "sender", code}), "x.ksproj");
  return listener.calls;
}

TEST(IPCMessageListeners, EachCodeReachesItsOperationAndOthersAreIgnored) {
  const struct {
    Platform::UINT code;
    std::vector<std::string> ambivox, plugin, measure;
  } cases[] = {
      {0x8000, {"select:"}, {"file:x.ksproj"}, {}},
      {0x8001, {"measured:x.ksproj"}, {}, {}},
      {0x8002, {"show:"}, {}, {}},
      {0x8003, {}, {"path:x.ksproj"}, {}},
      {0x8004, {}, {}, {"front:sender"}},
      {0x8005, {"open:x.ksproj"}, {}, {}},
      {0x8006, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Deliver<Ambivox>(c.code), c.ambivox);
    EXPECT_EQ(Deliver<Plugin>(c.code), c.plugin);
    EXPECT_EQ(Deliver<Measure>(c.code), c.measure);
  }
}

}  // namespace
}  // namespace Kestrune
