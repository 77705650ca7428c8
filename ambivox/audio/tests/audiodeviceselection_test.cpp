/*
 * Tests the rules by which the engine picks its devices: the virtual endpoint it reads, the output
 * it plays to and the system's default. Test devices record the mute and volume calls made on
 * them, and a small enumerator supplies a default without looking for real devices. The tests call
 * the selection's event methods by hand, as a device notification would, and then check its
 * fields, its answers or the recorded calls. Devices are compared by pointer, so two objects with
 * one id count as different.
 */
#include "ambivox/audio/audiodeviceselection.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "core/audio/tests/testdevice.h"

namespace Kestrune::Audio {
namespace {

using Testing::CTestDevice;

constexpr const char* kVirtual = "Kestrune Virtual Audio Device";

// Keeps each mute and volume value in call order, even when SetMute is told to report failure, so
// a test can check who was called, how often and with what.
class CDevice : public CTestDevice {
 public:
  CDevice(std::string id, std::string name, int32_t direction)
      : CTestDevice(std::move(id), std::move(name), direction) {}
  bool SetMute(bool value) override {
    mutes.push_back(value);
    return acceptsMute;
  }
  bool SetMasterVolumeScalar(float value) override {
    volumes.push_back(value);
    return true;
  }
  std::vector<bool> mutes;
  std::vector<float> volumes;
  bool acceptsMute = true;
};

std::shared_ptr<CDevice> Device(std::string id, std::string name, int32_t direction = kAudioDeviceOutput) {
  return std::make_shared<CDevice>(std::move(id), std::move(name), direction);
}

// Holds just the devices a test adds: Initialize does nothing and both ways to set a default
// refuse.
class CEnumerator : public CAudioDeviceEnumerator {
 public:
  CEnumerator() : CAudioDeviceEnumerator(nullptr, {}) {}
  void Initialize(int, int) override {}
  bool SetDefaultDevice(const std::shared_ptr<CAudioDevice>&) override { return false; }
  bool SetDefaultDevice(const std::string&) override { return false; }
  void AddDefault(const std::shared_ptr<CAudioDevice>& device) {
    std::lock_guard lock(mutex);
    AddOutputDevice(device);
    // The default is an iterator into the output list, so the device must be added first;
    // otherwise find would give the end.
    defaultOutputDevice = outputDevices.find(device->GetId());
  }
};

TEST(AudioDeviceSelection, TheFirstDeviceMakesTheEnumeratorsDefaultTheOutput) {
  auto enumerator = std::make_shared<CEnumerator>();
  auto speakers = Device("{s}", "Speakers");
  CAudioDeviceSelection selection(kVirtual, kAudioDeviceKindWasapi);
  // The enumerator has no default yet, so nothing can become the output.
  selection.DeviceAdded(speakers, enumerator.get());
  EXPECT_FALSE(selection.outputDevice);
  enumerator->AddDefault(speakers);
  auto headphones = Device("{h}", "Headphones");
  // The added device only triggers the choice: the default, Speakers, becomes the output rather
  // than Headphones.
  selection.DeviceAdded(headphones, enumerator.get());
  EXPECT_EQ(selection.defaultDevice, speakers);
  EXPECT_EQ(selection.outputDevice, speakers);
}

TEST(AudioDeviceSelection, VirtualEndpointIsFoundBySubstringOnRenderDevicesOnly) {
  struct Case {
    std::string name;
    int32_t direction;
    bool virtualEndpoint;
  };
  // The virtual name may stand anywhere in the device's name but case counts, and a capture device
  // with the right name is not taken.
  const Case cases[] = {
      {std::string("Speakers (") + kVirtual + ")", kAudioDeviceOutput, true},
      {kVirtual, kAudioDeviceOutput, true},
      {std::string("Microphone (") + kVirtual + ")", kAudioDeviceInput, false},
      {"Speakers (kestrune virtual audio device)", kAudioDeviceOutput, false},
      {"Headphones", kAudioDeviceOutput, false},
  };
  for (const Case& c : cases) {
    CAudioDeviceSelection selection(kVirtual, kAudioDeviceKindWasapi);
    auto device = Device("{v}", c.name, c.direction);
    selection.DeviceAdded(device, nullptr);
    EXPECT_EQ(selection.inputDevice == device, c.virtualEndpoint) << c.name;
    // In the false cases both are null, which also compares equal.
    EXPECT_EQ(selection.virtualDevice, selection.inputDevice) << c.name;
    selection.DeviceRemoved(device);
    EXPECT_FALSE(selection.virtualDevice) << c.name;
  }
}

TEST(AudioDeviceSelection, RemovalClearsTheOutputOnlyForTheVeryDeviceOfTheEnginesApi) {
  struct Case {
    const char* name;
    int32_t engineKind;
    bool sameObject;
    bool cleared;
  };
  // Each false row breaks one condition: the engine is set to another API, or the pointer differs
  // although the id is the same.
  const Case cases[] = {
      {"same object, same API", kAudioDeviceKindWasapi, true, true},
      {"WASAPI output while configured for ASIO", kAudioDeviceKindAsio, true, false},
      {"another object with the same id", kAudioDeviceKindWasapi, false, false},
  };
  for (const Case& c : cases) {
    CAudioDeviceSelection selection(kVirtual, c.engineKind);
    auto output = Device("{h}", "Headphones");
    selection.outputDevice = output;
    const bool reported = selection.DeviceRemoved(c.sameObject ? output : Device("{h}", "Headphones"));
    EXPECT_EQ(reported, c.cleared) << c.name;
    EXPECT_EQ(!selection.outputDevice, c.cleared) << c.name;
  }
}

TEST(AudioDeviceSelection, DefaultsOfOtherFlowsAreIgnored) {
  CAudioDeviceSelection selection(kVirtual, kAudioDeviceKindWasapi);
  auto virtualEndpoint = Device("{v}", std::string("Speakers (") + kVirtual + ")");
  selection.DeviceAdded(virtualEndpoint, nullptr);
  selection.DefaultDeviceChanged(virtualEndpoint, kAudioDeviceInput);
  EXPECT_FALSE(selection.IsVirtualDeviceDefault());
  selection.DefaultDeviceChanged(virtualEndpoint, kAudioDeviceOutput);
  EXPECT_TRUE(selection.IsVirtualDeviceDefault());
  EXPECT_TRUE(selection.IsVirtualDeviceTheDefault());
  // Another object with the virtual name is the default by name, but not the endpoint the engine reads.
  selection.DefaultDeviceChanged(Device("{v}", std::string("Speakers (") + kVirtual + ")"), kAudioDeviceOutput);
  EXPECT_TRUE(selection.IsVirtualDeviceDefault());
  EXPECT_FALSE(selection.IsVirtualDeviceTheDefault());
  // A null device means that there is no default, and it must clear the earlier one.
  selection.DefaultDeviceChanged(nullptr, kAudioDeviceOutput);
  EXPECT_FALSE(selection.IsVirtualDeviceDefault());
}

TEST(AudioDeviceSelection, MuteAndVolumeFollowBetweenOutputAndVirtualEndpoint) {
  CAudioDeviceSelection selection(kVirtual, kAudioDeviceKindWasapi);
  auto virtualEndpoint = Device("{v}", std::string("Speakers (") + kVirtual + ")");
  auto output = Device("{h}", "Headphones");
  auto other = Device("{s}", "Speakers");
  selection.virtualDevice = virtualEndpoint;
  selection.outputDevice = output;

  selection.SyncMute(output, true);
  selection.SyncMute(other, false);
  selection.SyncMute(virtualEndpoint, true);
  // The lists check number and order too: the endpoint gets one call, the output two, false before
  // true.
  EXPECT_EQ(virtualEndpoint->mutes, std::vector<bool>({true}));
  EXPECT_EQ(output->mutes, std::vector<bool>({false, true}));

  selection.SyncVolume(output, 0.5f);
  selection.SyncVolume(virtualEndpoint, 0.25f);
  // 0.75 comes from a device that is neither end and must reach nobody: the output is left with
  // just 0.25, the endpoint with just 0.5.
  selection.SyncVolume(other, 0.75f);
  EXPECT_EQ(virtualEndpoint->volumes, std::vector<float>({0.5f}));
  EXPECT_EQ(output->volumes, std::vector<float>({0.25f}));
  EXPECT_TRUE(other->volumes.empty());
}

}  // namespace
}  // namespace Kestrune::Audio
