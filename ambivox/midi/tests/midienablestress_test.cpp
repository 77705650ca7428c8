#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ambivox/midi/windowmidideviceenumerator.h"
#include "ambivox/midi/windowmidiinputdevice.h"
#include "platform/midi/midiports.h"
#include "platform/midi/tests/midiinput.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/quiescence.h"

namespace Kestrune::Midi {
namespace {

using Platform::Sim::CScopedMachine;
using Platform::Sim::MachineDescription;
using Platform::Sim::Testing::MidiInput;
using Platform::Sim::MidiPorts;
using Device = std::shared_ptr<CMidiDevice>;

// Each device's state as its toggling thread sees it: closed once Enable(false) has returned, open from
// just before Enable(true).
class Tracker : public CMidiDeviceEventListener {
 public:
  void SetClosed(CMidiDevice* device, bool closed) {
    std::lock_guard lock(mutex_);
    closed_[device] = closed;
  }
  void OnDeviceAdded(Device device) override { SetClosed(device.get(), true); }
  void OnDeviceRemoved(Device device) override {}
  void OnMidiDeviceMessage(Device device, CMidiMessage) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_[device.get()]) ++violations;
    }
    // What a listener may do from here: look at the devices, and close one now and then.
    if (enumerator) enumerator->GetDevices();
    if (++messages % 5 == 0 && closeFromCallback) device->Enable(false);
  }

  std::atomic<int> violations{0};
  std::atomic<int> messages{0};
  CWindowMidiDeviceEnumerator* enumerator = nullptr;
  bool closeFromCallback = false;

 private:
  std::mutex mutex_;
  std::map<CMidiDevice*, bool> closed_;
};

// Messages flow while other threads enable and disable the devices and rescan; the callbacks run on the
// ports' threads meanwhile, and may close their device too. Nothing may deadlock, no message may reach a
// device that is closed, and a device closed from a callback can be enabled again at once.
void RunStress(bool closeFromCallback) {
  auto description = MachineDescription::Default();
  description.midi = {MidiInput("a", L"Pads A"), MidiInput("b", L"Keys B"), MidiInput("c", L"Knobs C")};
  CScopedMachine machine(description);
  auto ports = MidiPorts::Current();
  Tracker tracker;
  tracker.closeFromCallback = closeFromCallback;
  auto enumerator = std::make_shared<CWindowMidiDeviceEnumerator>(&tracker);
  tracker.enumerator = enumerator.get();
  enumerator->Enumerate();
  const auto devices = enumerator->GetDevices();
  ASSERT_EQ(devices.size(), 3u);

  constexpr int kToggles = 150;
  std::atomic<bool> stop{false};
  auto run = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (const auto& device : devices) {
      threads.emplace_back([&tracker, device] {
        for (int i = 0; i < kToggles; ++i) {
          tracker.SetClosed(device.get(), false);
          try {
            device->Enable(true);
          } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
          }
          std::this_thread::yield();
          device->Enable(false);
          tracker.SetClosed(device.get(), true);
        }
      });
    }
    std::thread sender([&] {
      for (int i = 0; !stop; ++i) ports->Send(std::string(1, static_cast<char>('a' + i % 3)), 0x90, static_cast<uint8_t>(i % 128), 100);
    });
    std::thread rescanner([&] {
      while (!stop) enumerator->Enumerate();
    });
    for (auto& t : threads) t.join();
    stop = true;
    sender.join();
    rescanner.join();
  });
  if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    // The threads cannot be joined: end here rather than hang.
    std::fprintf(stderr, "MIDI enable stress test deadlocked:\n%s", Platform::CQuiescence::DescribeThreads().c_str());
    std::abort();
  }
  run.get();
  machine->Settle();
  EXPECT_EQ(tracker.violations, 0);
  EXPECT_GT(tracker.messages, 0);
  for (const auto& device : devices) EXPECT_FALSE(static_cast<CWindowMidiInputDevice&>(*device).IsOpen());
  tracker.enumerator = nullptr;
}

TEST(MidiEnableStress, MessagesWhileDevicesAreEnabledAndDisabled) { RunStress(false); }

TEST(MidiEnableStress, MessagesWhileDevicesAreEnabledAndDisabledAndClosedFromTheirCallbacks) { RunStress(true); }

}  // namespace
}  // namespace Kestrune::Midi
