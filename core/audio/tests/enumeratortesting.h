/*
 * Turns each listener callback into one line of text and appends it to a list, so that a test can
 * compare a whole sequence of notifications with a list of strings. The callbacks and the draining
 * call take the same mutex, so notifications may arrive on another thread than the one that reads
 * them.
 */
#pragma once

// A device enumerator listener for the tests: every call as one line, "added <name>", "removed <name>",
// "mute <name> 1", "volume <name> 0.5", "default <name or null> <mask>", "format <name>".
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/audiodevice.h"
#include "core/audio/audiodeviceenumeratoreventlistener.h"

namespace Kestrune::Audio::Testing {

class CRecordingListener : public IAudioDeviceEnumeratorEventListener {
 public:
  void OnDeviceAdded(const std::shared_ptr<CAudioDevice>& device) override { Add("added " + device->GetName()); }
  void OnDeviceRemoved(const std::shared_ptr<CAudioDevice>& device) override { Add("removed " + device->GetName()); }
  void OnDeviceMuteChanged(const std::shared_ptr<CAudioDevice>& device, bool muted) override {
    Add("mute " + device->GetName() + (muted ? " 1" : " 0"));
  }
  void OnDeviceVolumeChanged(const std::shared_ptr<CAudioDevice>& device, float volume) override {
    std::ostringstream line;
    // The stream drops trailing zeros, so 0.5f reads "0.5" where std::to_string would give
    // "0.500000".
    line << "volume " << device->GetName() << " " << volume;
    Add(line.str());
  }
  void OnDefaultDeviceChanged(const std::shared_ptr<CAudioDevice>& device, int dataFlowMask) override {
    // A null device is a legal report here; the other callbacks need a device to name.
    Add("default " + (device ? device->GetName() : std::string("null")) + " " + std::to_string(dataFlowMask));
  }
  void OnDeviceFormatChanged(const std::shared_ptr<CAudioDevice>& device) override { Add("format " + device->GetName()); }

  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    // Empties the list in the same step, so the next call returns what came since.
    return std::exchange(lines_, {});
  }

 private:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace Kestrune::Audio::Testing
