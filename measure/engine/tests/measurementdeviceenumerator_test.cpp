#include "measure/engine/measurementdeviceenumerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/tests/enumeratortesting.h"
#include "platform/asio/tests/asiotesting.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/process.h"

namespace Kestrune::Audio {
namespace {

using Entry = std::pair<int, std::string>;  // direction, name

std::vector<Entry> Listed(const std::vector<std::shared_ptr<CAudioDevice>>& devices, int kind) {
  std::vector<Entry> listed;
  for (const auto& d : devices) {
    EXPECT_EQ(d->GetApiKind(), kind) << d->GetName();
    listed.emplace_back(d->GetDirection(), d->GetName());
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

// On a machine with its endpoints and an ASIO driver "Interface": each kind lists the inputs and the outputs
// of that kind alone, already enumerated when the enumerator is handed out, and tells the listener of each.
TEST(MeasurementDeviceEnumerator, ListsTheInputsAndOutputsOfTheGivenKind) {
  // The machine's endpoints, listed under their names by WASAPI and DirectSound alike.
  const std::vector<Entry> endpoints = {{kAudioDeviceInput, "Measurement Mic (Sim USB Mic)"},
                                        {kAudioDeviceInput, "Microphone (Sim USB Headset)"},
                                        {kAudioDeviceOutput, "Headphones (Sim USB Headset)"},
                                        {kAudioDeviceOutput, "Speakers (Kestrune Virtual Audio Device)"},
                                        {kAudioDeviceOutput, "Speakers (Sim HD Audio)"}};
  struct Case {
    int kind;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {kAudioDeviceKindWasapi, endpoints},
      {kAudioDeviceKindDirectSound, endpoints},
      {kAudioDeviceKindAsio, {{kAudioDeviceInput, "Interface"}, {kAudioDeviceOutput, "Interface"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Platform::Sim::Testing::CScopedAsioMachine machine{{Platform::Sim::Testing::SimInterface("Interface")}};
    Testing::CRecordingListener listener;
    {
      auto enumerator = CreateAudioDeviceEnumerator(&listener, c.kind, nullptr, {});
      const auto devices = enumerator->GetDevices();
      EXPECT_EQ(Listed(devices, c.kind), c.expected);
      ASSERT_FALSE(devices.empty());
      EXPECT_EQ(devices.front()->GetDirection(), kAudioDeviceInput) << "inputs first";
      EXPECT_EQ(listener.Take().size(), c.expected.size()) << "one addition each";
    }
    Platform::UnregisterClassW(L"KestruneAudioDeviceEnumeratorMessageWindow", Platform::GetModuleHandleW(nullptr));
  }
}

// The blacklist of the given kind reaches the enumeration.
TEST(MeasurementDeviceEnumerator, SkipsBlacklistedDevices) {
  Platform::Sim::Testing::CScopedAsioMachine machine{
      {Platform::Sim::Testing::SimInterface("A"), Platform::Sim::Testing::SimInterface("B")}};
  Testing::CRecordingListener listener;
  {
    AudioDevicePredicates predicates{
        {kAudioDeviceKindAsio, [](const std::string& name, const std::string&) { return name == "B"; }}};
    auto enumerator = CreateAudioDeviceEnumerator(&listener, kAudioDeviceKindAsio, nullptr, std::move(predicates));
    EXPECT_EQ(Listed(enumerator->GetDevices(), kAudioDeviceKindAsio),
              (std::vector<Entry>{{kAudioDeviceInput, "A"}, {kAudioDeviceOutput, "A"}}));
  }
  Platform::UnregisterClassW(L"KestruneAudioDeviceEnumeratorMessageWindow", Platform::GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace Kestrune::Audio
