#pragma once

// A device of no API for the tests: the operations every device class must provide, answered plainly, and
// the reports a device class makes when the system tells it of a change.
#include <string>
#include <utility>
#include <vector>

#include "core/audio/audiodevice.h"

namespace Kestrune::Audio::Testing {

class CTestDevice : public CAudioDevice {
 public:
  explicit CTestDevice(std::string id = "{id}", std::string name = "Speakers", int32_t direction = kAudioDeviceOutput,
                       int32_t apiKind = kAudioDeviceKindWasapi)
      : CAudioDevice(std::move(id), std::move(name), "{container}", direction, apiKind, true, false) {}

  uint64_t GetChannelCount() override { return 2; }
  CAudioStreamFormat GetStreamFormat() override { return {}; }
  bool SetMute(bool) override { return false; }
  bool GetPeakValue(float*) override { return false; }
  int32_t IsCallbackDriven() override { return 0; }
  std::vector<uint32_t> GetSupportedSampleRates() override { return {}; }
  bool SetMasterVolumeScalar(float) override { return false; }

  void ReportVolume(float value) {
    volume.exchange(value);
    NotifyVolumeChanged();
  }
  void ReportMute(bool value) {
    mute.exchange(value);
    NotifyMuteChanged();
  }
};

}  // namespace Kestrune::Audio::Testing
